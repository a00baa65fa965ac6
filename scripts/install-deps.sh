#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing.
set -euo pipefail

packages=(cmake ninja-build g++ zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev pkg-config
          clang-14 libclang-rt-14-dev openssl libssl-dev osslsigncode icoutils
          g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
          libz-mingw-w64-dev wine wine64 wine32:i386 time python3 xvfb x11-apps
          # Wine draws the setup window's Japanese and Chinese texts with these (its screenshots).
          fonts-ipafont-gothic fonts-wqy-microhei
          dpkg-dev man-db unicode-data)
# npm fetches the pinned C source below. A machine whose Node.js comes with its own npm (a package
# that conflicts with Debian's) keeps it.
command -v npm >/dev/null 2>&1 || packages+=(npm)

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The C source the build compiles itself (zstd), pinned by version and SHA-256, into build/sources;
# nothing is fetched once it is there. CMake runs the same script when a build folder lacks it.
bash "$(dirname "$0")/fetch-sources.sh"
