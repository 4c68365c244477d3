#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, if missing.
# "setup.sh fuzz" also installs clang with its libFuzzer and sanitizer
# run-time libraries, which scripts/fuzz.sh needs.
set -euo pipefail
PKGS=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev
      libftdi1-dev libsqlite3-dev libgtest-dev libgmock-dev gputils fonts-dejavu-core sigrok-cli
      qt6-translations-l10n help2man dpkg-dev file)
if [[ ${1:-} == fuzz ]]; then
  PKGS+=(clang libclang-rt-dev)
fi
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
