#!/usr/bin/env bash
# Builds the Debian package of Kestrova Studio with CPack and prints its path
# as the last line: build/package/kestrova-studio_<version>_amd64.deb.
# scripts/check-package.sh validates it, installs it and removes it again.
set -euo pipefail
cd "$(dirname "$0")/.."
# dpkg-shlibdeps (dpkg-dev) finds the package's dependencies; CPack needs
# `file` to tell which installed files are programs.
./scripts/need-debs.sh dpkg-dev file
./scripts/setup.sh package_files

out=$PWD/build/package
rm -rf "$out"
(cd build/default && cpack -G DEB -B "$out" >&2)
deb=$(find "$out" -maxdepth 1 -name 'kestrova-studio_*_amd64.deb')
[ -n "$deb" ] || { echo "package.sh: CPack wrote no package" >&2; exit 1; }
echo "$deb"
