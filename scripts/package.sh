#!/usr/bin/env bash
# Builds everything and makes the Debian package build/korv-modupd_<version>_<arch>.deb;
# with lintian installed, checks it too.
#   sudo apt install ./build/korv-modupd_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
(cd build && cpack -G DEB)
deb=$(ls -t build/korv-modupd_*.deb | head -n1)
echo "Package: $deb"
if command -v lintian >/dev/null; then
  lintian --info "$deb" || true
fi
