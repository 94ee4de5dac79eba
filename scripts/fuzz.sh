#!/usr/bin/env bash
# Builds the libFuzzer targets (host/fuzz, with clang) into build/fuzz
# and runs each for a bounded time on a scratch copy of its seed corpus, so
# the committed corpus never grows.
#
#   scripts/fuzz.sh [seconds-per-target] [target...]
#
# Targets: records args page_serving sample_server (default: all). Exits
# non-zero when a target crashes, leaks, times out or runs out of memory;
# the input that did it is kept in build/fuzz/crashes/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-15}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(records args page_serving sample_server)

build=build/fuzz
cmake -S host/fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
# Quiet when it builds; what failed when it does not.
if ! built=$(cmake --build "$build" -j2 -- -j2 2>&1); then
  echo "$built" | tail -40
  echo "the fuzz targets did not build" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
for target in "${targets[@]}"; do
  binary="$build/${target}_fuzz"
  [ -x "$binary" ] || { echo "no fuzz target '$target'" >&2; exit 2; }
  corpus="$work/corpus/$target"
  crashes="$PWD/$build/crashes/$target/"
  mkdir -p "$corpus" "$crashes" "$work/tmp"
  cp host/fuzz/corpus/"$target"/* "$corpus"/
  dict=()
  [ -f "host/fuzz/$target.dict" ] && dict=(-dict="host/fuzz/$target.dict")

  log="$work/$target.log"
  if TMPDIR="$work/tmp" "$binary" "$corpus" "${dict[@]}" -max_total_time="$seconds" -rss_limit_mb=2048 \
      -timeout=10 -max_len=8192 -print_final_stats=1 -artifact_prefix="$crashes" >"$log" 2>&1; then
    result=ok
  else
    result=FAILED
    status=1
    grep -E "ERROR|SUMMARY|Test unit written|^[a-z_]+: " "$log" | head -20 >&2 || true
  fi
  stat() { sed -n "s/^stat::$1: *//p" "$log"; }
  echo "$target: $result, $(stat number_of_executed_units) executions in ${seconds}s," \
    "$(stat new_units_added) new inputs, peak RSS $(stat peak_rss_mb) MB"
done
exit $status
