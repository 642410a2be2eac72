# Sourced by the test runners: a tool or part of the build that is missing skips the test
# (77, CTest's SKIP_RETURN_CODE), or fails it under CI=true, naming what is missing.
missing() {
  echo "missing: $*"
  [ "${CI:-}" = true ] && exit 1
  exit 77
}
need_tools() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || missing "$tool"
  done
}
