#!/bin/sh
# Static checks of the page's modules (web/) with the tools the page's build installs from
# web/package-lock.json: ESLint (web/eslint.config.js, no warning allowed) or TypeScript's
# checker (web/tsconfig.json for the page, web/tsconfig.worker.json for the worker).
# Usage: check.sh eslint|types NODE_MODULES SOURCE_DIR SCRATCH_DIR
set -eu
check=$1 modules=$2 source=$3 scratch=$4
case $check in
  eslint) tool=eslint ;;
  types) tool=tsc ;;
  *) echo "unknown check: $check"; exit 2 ;;
esac
missing() {
  echo "missing: $1"
  [ "${CI:-}" = true ] && exit 1
  exit 77
}
command -v node >/dev/null || missing node
[ -x "$modules/.bin/$tool" ] || missing "$tool (the page's build installs it in $modules)"

# The configurations live in web/, the tools in the build: a scratch directory holds what
# each needs to find them, and nothing is written to the source tree.
mkdir -p "$scratch"
modules=$(cd "$modules" && pwd) source=$(cd "$source" && pwd) scratch=$(cd "$scratch" && pwd)
ln -sfn "$modules" "$scratch/node_modules"
web=$source/web
cd "$web"
if [ "$check" = eslint ]; then
  # A copy of the configuration, so that its imports resolve to the build's packages.
  cp "$web/eslint.config.js" "$scratch/eslint.config.js"
  exec node "$modules/eslint/bin/eslint.js" --config "$scratch/eslint.config.js" \
    --max-warnings 0 --no-warn-ignored "$web"
fi
status=0
for config in tsconfig.json tsconfig.worker.json; do
  # Packages (avr8js's types) from the build's node_modules.
  cat > "$scratch/$config" <<JSON
{ "extends": "$web/$config", "compilerOptions": { "paths": { "*": ["$modules/*"] } } }
JSON
  echo "tsc -p $config"
  "$modules/.bin/tsc" -p "$scratch/$config" --pretty false || status=1
done
exit $status
