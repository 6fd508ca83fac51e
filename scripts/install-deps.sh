#!/bin/bash
# Installs what the project needs on Debian 12 (run as root). Safe to run twice:
# it asks apt only for packages that are missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5network5 libqt5widgets5
  libturbojpeg0-dev
  # arvex-client's image files, and the tests' independent TIFF reader
  libpng-dev libtiff-dev libtiff-tools
  libaravis-dev libusb-1.0-0-dev zlib1g-dev aravis-tools-cli aravis-tools iproute2
  # packet loss in the kernel for the loss tests and benchmark (a private
  # network namespace only)
  nftables
  clang libclang-rt-14-dev
  xvfb xauth
  python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pytest
  # install and package: man pages, the .deb's computed dependencies, the
  # unit's and desktop entries' checks
  help2man dpkg-dev file systemd desktop-file-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then SUDO=sudo; else
    echo "install-deps: missing packages (${missing[*]}) and not root" >&2; exit 1
  fi
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# A fresh machine has no package lists; refresh them once when an install
# cannot find what it needs.
if ! $SUDO apt-get install -y -q "${missing[@]}"; then
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q "${missing[@]}"
fi
