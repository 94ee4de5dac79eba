#!/usr/bin/env bash
# Runs every benchmark and prints its figures. Needs the default build (the
# README's commands make it); window benchmarks run under Xvfb. Figures are
# printed, never judged.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/node-env.sh
bin=build/default/bin
# The app embeds the page when it is linked: build the page first, or the
# window benchmarks would measure whatever page was built last.
npm --prefix page run --silent build >/dev/null
cmake --build --preset default --target kestrova-studio kestrova-sample-server bare_window media_scheme_probe page_serving_bench client_concurrency_bench client_answer_bench client_large_answer_bench
xvfb=(xvfb-run -a -s "-screen 0 1600x1000x24")

echo "== page serving, per asset"
"$bin/page_serving_bench"
echo
echo "== commands: 20 concurrent calls against a server that waits 2 s (worker pool, no window)"
"$bin/client_concurrency_bench"
echo
echo "== decoding, records and writing of one answer (CPU only)"
"$bin/client_answer_bench"
echo
echo "== one whole-library answer of 50,000 files through the client (no window)"
"$bin/client_large_answer_bench"
echo
echo "== commands in the real window: the bridge against the page's own fetch, stage by stage"
# Its baseline is the page's own fetch of the same answer, which the page's
# policy refuses in every other build.
cmake -S . -B build/bench-fetch -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_BENCH_PAGE_FETCH=ON >/dev/null
cmake --build build/bench-fetch --target kestrova-studio
"${xvfb[@]}" node bench/window/bridge.mjs build/bench-fetch/bin/kestrova-studio
echo
echo "== start-up time and memory against a bare WebKitGTK window"
"${xvfb[@]}" node bench/window/startup.mjs "$bin/kestrova-studio" "$bin/bare_window" 7
echo
echo "== page in the real window (WebKitGTK): Library and People, 500 files and 1000 people, and a server that answers 5000 of each"
BENCH_MEMORY=1 "${xvfb[@]}" node bench/window/page_window.mjs "$bin/kestrova-studio" 500-files: 5000-files:BENCH_SIZE=5000
echo
echo "== a library of a million files in the real window: the Library's figures, then the whole list's road"
BENCH_ROUNDS=3 BENCH_TURNS=3 "${xvfb[@]}" node bench/window/page_window.mjs "$bin/kestrova-studio" \
  50000-files:BENCH_SIZE=50000,BENCH_PAGED=1 100000-files:BENCH_SIZE=100000,BENCH_PAGED=1 \
  1000000-files:BENCH_SIZE=1000000,BENCH_PAGED=1,BENCH_MEMORY=1
"${xvfb[@]}" node bench/window/stream.mjs "app@$bin/kestrova-studio"
echo
echo "== thumbnails after a jump in a million files: until every one in view is painted, against the server's time for one"
"${xvfb[@]}" node bench/window/thumbnails.mjs "app@$bin/kestrova-studio"
echo
echo "== the Library's timeline: opening the time sort, drag steps and jumps across forty years"
"${xvfb[@]}" node bench/window/timeline.mjs "$bin/kestrova-studio" 100000 1000000
echo
echo "== media in the real window: thumbnails per second, first frame and seek; video by road in a bare web view"
"${xvfb[@]}" node bench/window/media.mjs "$bin/kestrova-studio" "$bin/media_scheme_probe" 2>&1 | grep -v WebVTT
echo "== seeking over a slow link: to 80 % of a video behind nginx's limit_rate, by how the element loads it"
"${xvfb[@]}" node bench/window/seek.mjs "$bin/kestrova-studio" 2>&1 | grep -v WebVTT
echo
echo "== page (Chromium, built page)"
node bench/page/run.js
echo
echo "== soak: a long session in the real window against the sample server (tree memory every 500 actions)"
"${xvfb[@]}" node bench/window/soak.mjs "$bin/kestrova-studio" "${KESTROVA_SOAK_ROUNDS:-3}" 2>&1 | grep -v WebVTT
