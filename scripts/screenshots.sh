#!/usr/bin/env bash
# Makes the README's pictures of the real window (docs/screenshots/): the
# Library, Search with hits, a person's detail, the player and the connection
# screen, light and dark, at 1400x900, against the sample server. Run it again
# whenever the look changes, and commit what changed.
#
#   scripts/screenshots.sh [folder]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh kestrova-studio kestrova-sample-server
. scripts/node-env.sh
xvfb-run -a -s "-screen 0 1600x1000x24" node scripts/screenshots.mjs build/default/bin/kestrova-studio \
  "${1:-docs/screenshots}"
