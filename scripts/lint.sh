#!/usr/bin/env bash
# Checks the whole tree and exits non-zero on any finding:
#   clang-format (check only) and clang-tidy on the host, the client and the
#   sample server; ESLint and Prettier (check only) on the page, its tests and
#   the Node tools; shellcheck on every shell script.
# Every step runs even after one fails, so one run shows every finding.
#
#   scripts/lint.sh           everything
#   scripts/lint.sh REGEX     clang-tidy only on the translation units whose
#                             path matches REGEX (it takes most of the time);
#                             the other checks still cover the whole tree
#
# clang-tidy reads build/default/compile_commands.json; when there is
# none yet, the default preset is configured (no build needed).
# `npm --prefix page run format` fixes what Prettier and ESLint can fix in page/; clang-format-14 -i
# fixes C++ formatting.
set -euo pipefail
cd "$(dirname "$0")/.."

only=${1:-}
failed=()
run() {
  local name=$1
  shift
  echo "== lint: $name"
  if ! "$@"; then failed+=("$name"); fi
}

# Tracked files and new files not yet added, without ignored ones.
files() { git ls-files --cached --others --exclude-standard -- "$@" | sort -u; }

mapfile -t cxx < <(files '*.cpp' '*.hpp' ':!host/fuzz/corpus/**')
run clang-format clang-format-14 --dry-run -Werror "${cxx[@]}"

build=build/default
if [ ! -f "$build/compile_commands.json" ]; then
  cmake --preset default >/dev/null
fi
# Every translation unit of the core, the host, the client and the sample server, their
# tests, tools and benchmarks; not the generated asset tables. The fuzz
# targets build with their own clang project and are left to the fuzzer.
tidy_units='/(common|testing|host/(src|tools|tests)|sample-server/(src|tests)|bench/(host|client))/.*\.cpp$'
tidy() {
  # run-clang-tidy colours its output and prints each file's command line and
  # clang's "N warnings generated" counts; keep only the diagnostics.
  local units=$tidy_units
  # run-clang-tidy ORs its patterns; a lookahead makes REGEX narrow them instead.
  [ -z "$only" ] || units="^(?=.*(?:$only)).*$tidy_units"
  run-clang-tidy-14 -clang-tidy-binary clang-tidy-14 -p "$build" -quiet -j "$(nproc)" "$units" 2>&1 |
    sed -u -E 's/\x1b\[[0-9;]*m//g' |
    grep --line-buffered -v -E '^(clang-tidy-14 |[0-9]+ warnings? (and [0-9]+ errors? )?generated|Suppressed [0-9]+ warnings)'
  return "${PIPESTATUS[0]}"
}
run clang-tidy tidy

# The window shell and page serving know nothing of the analysis-server
# client: main wires them together.
run layering scripts/check-layers.sh

# The Node that set-up chose (scripts/node-env.sh), for ESLint and Prettier.
. scripts/node-env.sh
# Both live in page/node_modules; the config's patterns hold from the root.
bin=page/node_modules/.bin
run eslint "$bin/eslint" -c page/eslint.config.js --max-warnings 0 .
run prettier "$bin/prettier" --check --log-level warn .

mapfile -t shell_scripts < <(files '*.sh' '.ci/run')
# -x follows the files the scripts source, such as node-env.sh.
run shellcheck shellcheck -x "${shell_scripts[@]}"

if ((${#failed[@]})); then
  echo "lint failed: ${failed[*]}" >&2
  exit 1
fi
echo "lint passed"
