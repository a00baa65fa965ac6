#!/usr/bin/env bash
# The packages as a user gets them. One configure, one build and one install of the whole tree
# (the tool, both stubs, the SDK, and wexo.exe for the zip); the .deb unpacked into a scratch root,
# whose CMake package builds the consumer project (tests/cmake_consumer) and whose wexo packs its
# installer without --stub; that installer verified and run under Wine; and the Windows zip's
# wexo.exe packing without --stub under Wine. Ends with "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
source tests/wine/wine_env.sh

source scripts/jobs.sh
build=build/package
rm -rf build/package-test
mkdir -p build/package-test
work=$(cd build/package-test && pwd)
version=$(sed -n 's/^project(wexo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
passed=0 failed=0

verified() {  # INSTALLER: the installed tool's verify passes it (exit status 0, first line OK)
  local report
  report=$("$prefix/bin/wexo" verify "$1") && [[ ${report%%$'\n'*} == OK ]]
}

check() {  # NAME COMMAND...: passes when the command succeeds
  local name=$1
  shift
  if "$@" >"$work/$name.log" 2>&1; then
    ((passed++))
    echo "PASS $name"
  else
    ((failed++))
    echo "FAIL $name (log: $work/$name.log)"
    tail -n 20 "$work/$name.log"
  fi
}

build_all() {
  cmake -S . -B "$build" -G Ninja -DBUILD_TESTING=OFF -DWEXO_WINDOWS_ZIP=ON -DWEXO_WERROR=ON &&
    cmake --build "$build" -j "$jobs" &&
    (cd "$build" && cpack) &&
    cmake --build "$build" --target package-windows
}
if ! check build build_all; then
  echo "$passed passed, $failed failed"
  exit 1
fi

# --- cmake --install ---------------------------------------------------------------------------------

prefix=$work/prefix
installed_layout() {
  cmake --install "$build" --prefix "$prefix" || return 1
  local f
  for f in bin/wexo share/wexo/stubs/wexo-stub-x86.exe share/wexo/stubs/wexo-stub-x64.exe \
    share/wexo/setup/wexo-setup-x86.exe share/wexo/setup/wexo-setup-x64.exe \
    include/wexo/wexo_setup.h include/wexo/wexo_layout.h include/wexo/wexo_rules.h lib/libwexo_sdk.a \
    lib/wexo/win-x86/libwexo_sdk.a lib/wexo/win-x64/libwexo_sdk.a lib/cmake/Wexo/WexoConfig.cmake \
    lib/cmake/Wexo/WexoConfigVersion.cmake lib/cmake/Wexo/WexoToolTargets.cmake \
    share/man/man1/wexo.1 share/bash-completion/completions/wexo; do
    [[ -f $prefix/$f ]] || { echo "missing: $f"; return 1; }
  done
  # Stripped: no symbol table left.
  ! readelf -S "$prefix/bin/wexo" | grep -q '\.symtab' || { echo "bin/wexo is not stripped"; return 1; }
  [[ $("$prefix/bin/wexo" --version) == "wexo $version" ]]
}
check installed-layout installed_layout

# A setup program for the installers below: the smallest Windows program the stub trees built.
setup=$build/cross/win64/tests/wine/fake_setup.exe
echo "installation data" >"$work/data.txt"

pack_and_verify() {  # WEXO OUTPUT [OPTIONS]: packs without --stub, then the installed tool verifies
  local wexo=$1 out=$2
  shift 2
  "$wexo" pack --setup "$setup" --title "Packaged" --installation-data "$work/data.txt" -o "$out" "$@" &&
    verified "$out"
}

# bin/ and share/ copied elsewhere, and the tool reached through a symbolic link from a third place:
# the stubs are found from the tool's resolved path.
copied_and_linked() {
  mkdir -p "$work/copy" "$work/links" && cp -r "$prefix/bin" "$prefix/share" "$work/copy/" &&
    ln -s "$work/copy/bin/wexo" "$work/links/wexo" &&
    pack_and_verify "$work/copy/bin/wexo" "$work/copied.exe" --arch x64 &&
    pack_and_verify "$work/links/wexo" "$work/linked.exe"
}
check copied-and-linked copied_and_linked

# --- the .deb -----------------------------------------------------------------------------------------

deb=$build/wexo_${version}_amd64.deb
root=$work/root
deb_package() {
  local depends
  depends=$(dpkg-deb -f "$deb" Depends) || return 1
  echo "Depends: $depends"
  [[ $depends == *libc6* && $depends == *zlib1g* && $depends == *libstdc++6* ]] || return 1
  # What apt install ./wexo_*.deb would do, resolved against this system without changing it.
  apt-get install -s "./$deb" || return 1
  dpkg-deb -x "$deb" "$root" && pack_and_verify "$root/usr/bin/wexo" "$work/from-deb.exe" --arch x64
}
check deb-package deb_package

# --- the consumer project, against the package unpacked from the .deb -------------------------------

consumer=$work/consumer
make_icon=build/host/tests/make_test_icon  # built by scripts/build-stubs.sh, which test-wine.sh runs
[[ -x $make_icon ]] || cmake --build --preset host --target make_test_icon >/dev/null
consumer_build() {
  cp -r tests/cmake_consumer "$consumer" && "$make_icon" "$consumer/app.ico" &&
    cmake -S "$consumer" -B "$consumer/build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-x86_64-w64-mingw32.cmake" \
      -DWexo_DIR="$root/usr/lib/cmake/Wexo" &&
    cmake --build "$consumer/build" &&
    grep -q "$root/usr/bin/wexo" "$consumer/build/build.ninja" || return 1
  installer=$consumer/build/out/Consumer-1.2.3-Setup.exe
  verified "$installer" || return 1
  "$prefix/bin/wexo" info "$installer" | grep -q 'ProductName.*Consumer' || return 1
  folder_installer=$consumer/build/out/ConsumerFolder-Setup.exe
  verified "$folder_installer" && "$prefix/bin/wexo" list "$folder_installer" | grep -q 'readme.txt' || return 1
  # A build with nothing changed packs nothing; a changed, or an added, input packs again.
  cmake --build "$consumer/build" -- -n | grep -q 'no work to do' || return 1
  local change before
  for change in "echo changed >$consumer/data.txt" "echo changed >$consumer/app/readme.txt" \
    "echo added >$consumer/app/added.txt"; do
    before=$(cat "$installer" "$folder_installer" | sha256sum)
    eval "$change"
    cmake --build "$consumer/build" || return 1
    [[ $(cat "$installer" "$folder_installer" | sha256sum) != "$before" ]] || { echo "not packed again: $change"; return 1; }
  done
  verified "$installer" && verified "$folder_installer" &&
    "$prefix/bin/wexo" list "$folder_installer" | grep -q 'added.txt'
}
check consumer-build consumer_build
installer=$consumer/build/out/Consumer-1.2.3-Setup.exe

# --- under Wine: the consumer's installer runs; the zip's wexo.exe packs -------------------------------

zip=$build/wexo-${version}-win64.zip
wine_env build/wine-tool/prefix "$work/wine-logs"
if [[ -f $WINEPREFIX/.tool-ready ]]; then
  wine_start && wine_logged boot.log 120 wineboot
else
  wine_prepare && touch "$WINEPREFIX/.tool-ready"
fi

consumer_runs() {
  wine_logged consumer-run.log 120 "$installer" "$(winpath "$work/copied-data.txt")" &&
    cmp "$consumer/data.txt" "$work/copied-data.txt"
}
check consumer-runs-under-wine consumer_runs

zip_packs() {
  local archive
  archive=$(cd "$(dirname "$zip")" && pwd)/$(basename "$zip")
  mkdir -p "$work/zip" && (cd "$work/zip" && cmake -E tar xf "$archive") || return 1
  local exe=$work/zip/wexo-$version-win64/bin/wexo.exe
  wine_logged zip-version.log 120 "$exe" --version && grep -q "wexo $version" "$work/wine-logs/zip-version.log" &&
    wine_logged zip-pack.log 120 "$exe" pack --setup "$(winpath "$PWD/$setup")" \
      --title Zipped --arch x64 -o "$(winpath "$work/from-zip.exe")" &&
    verified "$work/from-zip.exe"
}
check zip-packs-under-wine zip_packs
wine_stop

echo "$passed passed, $failed failed"
((failed == 0))
