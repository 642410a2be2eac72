#!/usr/bin/env bash
# Runs the README's commands and compares what they print with what the README shows.
#
# Every fenced code block in the README follows a marker line:
#   <!-- readme: run -->                       run it
#   <!-- readme: run, needs: TOOL ... -->      run it where the tools are there (py:MODULE is
#                                              a Python module)
#   <!-- readme: shown -->                     leave it out (installing, boards, other systems)
# Any of them may end in ", ci: NAME": .ci/run takes that block's commands by this name
# (build, test), so each name marks one block only.
# In a run block, a line "$ COMMAND" is a command, and the lines up to the next command are
# its whole output, standard error included; a last line "(exit status N)" says that it
# fails with N, otherwise it must succeed. A run block without "$ " lines is commands alone,
# which must succeed; what they print is not compared.
#
# The commands run in a copy of the source tree, one after another (later blocks use the
# files of earlier ones), with the program under test first on PATH as `tamsel`. A missing
# tool skips its blocks, but fails the test under CI=true.
#
# Usage: run_readme.sh SOURCE_DIR PROGRAM
set -u
source_dir=$(cd "$1" && pwd)
program=$(realpath "$2")
readme=$source_dir/README.md

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tar -C "$source_dir" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$work" -xf -
mkdir "$work/.bin"
ln -s "$program" "$work/.bin/tamsel"
# Debian's own tools first, as on a user's machine (not a Python of a version manager).
run_path=$work/.bin:/usr/bin:/bin:$PATH

ran=0 left_out=0 failed=0 skipped_for_tools=0

have() {
  case $1 in
    py:*) PATH=$run_path python3 -c "import ${1#py:}" 2>/dev/null ;;
    *) PATH=$run_path command -v "$1" >/dev/null 2>&1 ;;
  esac
}

# Runs one command; compares its output with `expected` (a file) unless `compare` is 0.
check_command() {
  local line=$1 command=$2 expected=$3 compare=$4
  local seen=$work/.seen status
  (cd "$work" && PATH=$run_path bash -c "$command") > "$seen" 2>&1
  status=$?
  if [ "$compare" = 0 ]; then
    if [ "$status" != 0 ]; then
      printf 'README.md:%s: `%s` failed with status %s:\n' "$line" "$command" "$status"
      tail -n 20 "$seen"
      return 1
    fi
    return 0
  fi
  [ "$status" = 0 ] || printf '(exit status %s)\n' "$status" >> "$seen"
  if ! cmp -s "$seen" "$expected"; then
    printf 'README.md:%s: `%s` prints other than the README shows:\n' "$line" "$command"
    diff -u --label README "$expected" --label printed "$seen"
    return 1
  fi
}

# Runs the block in `block` (a file), which starts at README line `first`.
run_block() {
  local first=$1 block=$2
  local expected=$work/.expected
  if ! grep -q '^\$ ' "$block"; then
    local n=0 command
    while IFS= read -r command || [ -n "$command" ]; do
      n=$((n + 1))
      [ -n "$command" ] || continue
      check_command $((first + n)) "$command" /dev/null 0 || return 1
    done < "$block"
    return 0
  fi
  local n=0 at=0 command="" text
  : > "$expected"
  while IFS= read -r text || [ -n "$text" ]; do
    n=$((n + 1))
    if [[ $text == '$ '* ]]; then
      if [ -n "$command" ]; then check_command "$at" "$command" "$expected" 1 || return 1; fi
      command=${text#\$ }
      at=$((first + n))
      : > "$expected"
    else
      printf '%s\n' "$text" >> "$expected"
    fi
  done < "$block"
  check_command "$at" "$command" "$expected" 1
}

mark="" mark_line=0 in_block=0 first=0 line_number=0 ci_names=" "
block=$work/.block
while IFS= read -r text || [ -n "$text" ]; do
  line_number=$((line_number + 1))
  if [ "$in_block" = 1 ]; then
    if [[ $text == '```'* ]]; then
      in_block=0
      if [[ $mark == shown ]]; then
        left_out=$((left_out + 1))
      elif [[ $mark == unmarked ]]; then
        :
      else
        missing=""
        for tool in ${mark#run}; do
          [ "$tool" = "needs:" ] || have "$tool" || missing="$missing $tool"
        done
        if [ -n "$missing" ]; then
          if [ "${CI:-}" = true ]; then
            printf 'README.md:%s: missing%s; .ci/run installs it\n' "$first" "$missing"
            failed=$((failed + 1))
          else
            printf 'README.md:%s: skipped, missing%s\n' "$first" "$missing"
            skipped_for_tools=$((skipped_for_tools + 1))
          fi
        elif run_block "$first" "$block"; then
          ran=$((ran + 1))
        else
          failed=$((failed + 1))
        fi
      fi
      mark=""
    else
      printf '%s\n' "$text" >> "$block"
    fi
    continue
  fi
  if [[ $text =~ ^\<\!--\ readme:\ (run|shown)(,\ (needs:[^,]*))?(,\ ci:\ ([a-z]+))?\ --\>$ ]]; then
    mark="${BASH_REMATCH[1]} ${BASH_REMATCH[3]}"
    mark=${mark% }
    mark_line=$line_number
    ci_name=${BASH_REMATCH[5]}
    if [ -n "$ci_name" ]; then
      if [[ $ci_names == *" $ci_name "* ]]; then
        printf 'README.md:%s: a second block marked ci: %s\n' "$line_number" "$ci_name"
        failed=$((failed + 1))
      fi
      ci_names="$ci_names$ci_name "
    fi
  elif [[ $text == '```'* ]]; then
    if [ -z "$mark" ] || [ "$mark_line" != $((line_number - 1)) ]; then
      printf 'README.md:%s: a code block without a readme: run or shown marker just before it\n' "$line_number"
      failed=$((failed + 1))
      mark=unmarked
    fi
    in_block=1
    first=$line_number
    : > "$block"
  fi
done < "$readme"

printf 'README: ran %s command blocks, left out %s shown-only blocks' "$ran" "$left_out"
[ "$skipped_for_tools" = 0 ] || printf ', skipped %s for missing tools' "$skipped_for_tools"
printf '; %s failed\n' "$failed"
[ "$failed" = 0 ]
