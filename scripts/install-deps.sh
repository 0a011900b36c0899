#!/bin/sh
# Installs the Debian packages the build, the tests (the ABI check, the
# package test and the API reference check among them), the benchmarks and
# the fuzz targets need.
# Packages already present are left alone; the package index is refreshed
# once, and only when something is missing.
set -eu

PACKAGES="
cmake
ninja-build
g++
make
pkg-config
libssl-dev
openssl
libtinyxml-dev
libgtest-dev
libgmock-dev
libbenchmark-dev
nlohmann-json3-dev
clang
libclang-rt-14-dev
valgrind
abigail-tools
dpkg-dev
file
doxygen
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

[ -z "$missing" ] && exit 0

echo "install-deps: installing:$missing"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        SUDO="sudo"
    else
        echo "install-deps: need root (or sudo) to install:$missing" >&2
        exit 1
    fi
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# shellcheck disable=SC2086
$SUDO apt-get install -y -q --no-install-recommends $missing
