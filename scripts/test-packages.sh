#!/usr/bin/env bash
# The packages as a user gets them. The whole tree built twice: with the README's own commands
# (cmake's default generator, Unix Makefiles) and with Ninja, and the file lists of both .debs and
# both Windows zips checked (nothing outside /usr, nothing of the build folder, the same files
# either way). Then, with the Ninja build: one install of the whole tree; the .deb unpacked into a
# scratch root, whose CMake package builds the consumer projects (tests/cmake_consumer: a setup
# program and the SDK's example of docs/ for both architectures, found through the mingw-w64 root
# without -DWexo_DIR, importing only system DLLs; a packaging-only project with LANGUAGES NONE) and
# the plain-compiler recipe of docs/format.md, and whose wexo packs its installer without --stub;
# that installer verified and run under Wine; the example installing a folder with a large file
# under Wine, and refusing it with a byte flipped; and the Windows zip's wexo.exe packing without
# --stub under Wine.
# Ends with "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
source tests/wine/wine_env.sh
source scripts/jobs.sh

build=build/package
readme_build=build/package-readme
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

# The README's commands word for word (but the folder's name and the job count), with cmake's
# default generator.
build_as_readme() {
  rm -rf "$readme_build"
  (unset CMAKE_GENERATOR
   cmake -B "$readme_build" -DWEXO_WINDOWS_ZIP=ON && cmake --build "$readme_build" -j "$jobs" &&
     (cd "$readme_build" && cpack) && cmake --build "$readme_build" --target package-windows) &&
    grep -q '^CMAKE_GENERATOR:INTERNAL=Unix Makefiles$' "$readme_build/CMakeCache.txt"
}
check build-as-the-readme-says build_as_readme

# --- the packages' file lists --------------------------------------------------------------------------

deb_files() { dpkg-deb --fsys-tarfile "$1" | tar -t; }  # DEB: every path in it, as ./usr/...
zip_files() { cmake -E tar tf "$1"; }                   # ZIP: every path in it
# PACKAGE LIST_COMMAND TOP BUILD: every entry lies below TOP, none names the build folder or a stage.
only_own_layout() {
  local package=$1 list=$2 top=$3 build_dir stray
  build_dir=$(cd "$4" && pwd)
  "$list" "$package" >"$work/entries" || return 1
  echo "$(wc -l <"$work/entries") entries in $package"
  stray=$(grep -v -x -e './' -e "$top.*" "$work/entries"; grep -e "${build_dir#/}" -e '-stage/' -e 'cross/' "$work/entries")
  [[ -z $stray ]] || { echo "entries outside $top or of the build folder:"; head -n 20 <<<"$stray"; return 1; }
}
deb=$build/wexo_${version}_amd64.deb
zip=$build/wexo-${version}-win64.zip
for tree in "$build" "$readme_build"; do
  generator=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$tree/CMakeCache.txt" 2>/dev/null | tr ' ' '-')
  check "deb-layout-${generator:-unbuilt}" only_own_layout "$tree/wexo_${version}_amd64.deb" deb_files ./usr/ "$tree"
  check "zip-layout-${generator:-unbuilt}" only_own_layout "$tree/wexo-${version}-win64.zip" zip_files \
    "wexo-$version-win64/" "$tree"
done
same_files() {  # the two generators' packages hold the same paths
  diff <(deb_files "$deb" | sort) <(deb_files "$readme_build/wexo_${version}_amd64.deb" | sort) &&
    diff <(zip_files "$zip" | sort) <(zip_files "$readme_build/wexo-${version}-win64.zip" | sort)
}
check same-files-with-either-generator same_files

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

# --- the consumer projects, against the package unpacked from the .deb -------------------------------

# DLL names a setup program may import: those the system maps from System32 whatever the search
# order (wexo_system_dll in format/wexo_rules.h: KERNEL32, NTDLL, the KnownDLLs, the API sets);
# zlib1.dll, libwinpthread-1.dll or libgcc_s_*.dll could not lie beside a setup program the stub
# starts alone in a private folder. And no CryptAcquireContext, with which libssp would seed its
# stack guard before main, loading a crypto provider by name.
system_dlls_only() {  # TRIPLE EXE
  local dlls stray
  dlls=$("$1-objdump" -p "$2" | sed -n 's/^[[:space:]]*DLL Name: //p') || return 1
  echo "$2 imports: $(tr '\n' ' ' <<<"$dlls")"
  stray=$(grep -v -i -x -E 'kernel32|kernelbase|ntdll|advapi32|clbcatq|combase|comdlg32|coml2|gdi32|gdiplus|imagehlp|imm32|msctf|msvcrt|normaliz|nsi|ole32|oleaut32|psapi|rpcrt4|sechost|setupapi|shcore|shell32|shlwapi|user32|wldap32|ws2_32|(api|ext)-ms-win-.*' \
    <<<"$(sed 's/\.dll$//I' <<<"$dlls")")
  [[ -n $dlls && -z $stray ]] || { echo "not a system DLL: $stray"; return 1; }
  ! "$1-objdump" -p "$2" | grep -q -E 'CryptAcquireContext' || { echo "imports CryptAcquireContext"; return 1; }
}

# A user's mingw-w64 toolchain: Debian's compilers, searching below their root. Beside the real
# /usr/<triple> it searches the unpacked .deb's, where an installed .deb has its files; and it
# does not ask FindZLIB for the static library, as a toolchain of one's own would not.
mingw_toolchain() {  # TRIPLE: writes $work/toolchain-TRIPLE.cmake
  printf '%s\n' "include($PWD/cmake/toolchain-$1.cmake)" "unset(ZLIB_USE_STATIC_LIBS)" \
    "list(PREPEND CMAKE_FIND_ROOT_PATH $root/usr/$1)" >"$work/toolchain-$1.cmake"
}

consumer=$work/consumer
make_icon=build/host/tests/make_test_icon  # built by scripts/build-stubs.sh, which test-wine.sh runs
[[ -x $make_icon ]] || { cmake --preset host >/dev/null && cmake --build --preset host --target make_test_icon >/dev/null; }
cp -r tests/cmake_consumer "$consumer" && "$make_icon" "$consumer/app.ico"

consumer_build() {  # TRIPLE: the consumer for one architecture, with nothing but the toolchain given
  local triple=$1 tree=$consumer/build-$1
  mingw_toolchain "$triple"
  cmake -S "$consumer" -B "$tree" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/toolchain-$triple.cmake" \
    -DWEXO_SOURCE_DIR="$PWD" &&
    cmake --build "$tree" || return 1
  grep -x "Wexo_DIR:PATH=$root/usr/$triple/lib/cmake/Wexo" "$tree/CMakeCache.txt" || return 1
  grep -q "$root/usr/bin/wexo" "$tree/build.ninja" || return 1
  system_dlls_only "$triple" "$tree/consumer_setup.exe" && system_dlls_only "$triple" "$tree/folder_setup_example.exe" ||
    return 1
  verified "$tree/out/Consumer-1.2.3-Setup.exe" && verified "$tree/out/ConsumerFolder-Setup.exe" || return 1
  "$prefix/bin/wexo" info "$tree/out/Consumer-1.2.3-Setup.exe" | grep -q 'ProductName.*Consumer' &&
    "$prefix/bin/wexo" list "$tree/out/ConsumerFolder-Setup.exe" | grep -q 'readme.txt'
}
check consumer-build-x64 consumer_build x86_64-w64-mingw32
check consumer-build-x86 consumer_build i686-w64-mingw32

consumer_repacks() {  # a build with nothing changed packs nothing; a changed, or an added, input packs again
  local tree=$consumer/build-x86_64-w64-mingw32 change before
  local installer=$tree/out/Consumer-1.2.3-Setup.exe folder_installer=$tree/out/ConsumerFolder-Setup.exe
  cmake --build "$tree" -- -n | grep -q 'no work to do' || return 1
  for change in "echo changed >$consumer/data.txt" "echo changed >$consumer/app/readme.txt" \
    "echo added >$consumer/app/added.txt"; do
    before=$(cat "$installer" "$folder_installer" | sha256sum)
    eval "$change"
    cmake --build "$tree" || return 1
    [[ $(cat "$installer" "$folder_installer" | sha256sum) != "$before" ]] || { echo "not packed again: $change"; return 1; }
  done
  verified "$installer" && verified "$folder_installer" &&
    "$prefix/bin/wexo" list "$folder_installer" | grep -q 'added.txt' &&
    cmake --build "$consumer/build-i686-w64-mingw32"  # the other architecture takes the new data too
}
check consumer-packs-again consumer_repacks

# A packaging-only project (LANGUAGES NONE) on the host: the folder options as keywords, and a
# project file with a keyword beside it.
packaging_only() {
  local tree=$consumer/packaging-build info
  cmake -S "$consumer/packaging" -B "$tree" -G Ninja -DCMAKE_PREFIX_PATH="$root/usr" &&
    cmake --build "$tree" || return 1
  verified "$tree/out/Folder-Setup.exe" && verified "$tree/out/Project-Setup.exe" || return 1
  info=$("$prefix/bin/wexo" info --json "$tree/out/Folder-Setup.exe") || return 1
  local expected
  for expected in '"requestedLevel": "requireAdministrator"' '"folderName": "Packaging Folder"' \
    '"appId": "{5A4C1E39-0E0B-4C1B-9F55-3C1D2E7A9B10}"' '"startMenu": "readme.txt"' '"skipPrompt": true'; do
    grep -qF "$expected" <<<"$info" || { echo "Folder-Setup.exe: no $expected in"; echo "$info"; return 1; }
  done
  # The setup options come back from extract --all as the project lines they were given as.
  verified "$tree/out/Options-Setup.exe" && "$prefix/bin/wexo" extract --quiet "$tree/out/Options-Setup.exe" --all "$tree/options" ||
    return 1
  for expected in 'StartMenu=readme.txt' 'StartMenu=readme.txt=Packaging Readme' 'DesktopShortcut=1' 'License=license.txt' \
    'Scope=either' 'Url=https://example.com/packaging' 'HelpUrl=https://example.com/packaging/help' \
    'Associate=.pkgdoc=PackagingOptions.pkgdoc' 'Associate=.pkgtext=Packaging.Text,Packaging text'; do
    grep -qxF "$expected" "$tree/options/installer.wexo" ||
      { echo "Options-Setup.exe: no $expected in"; cat "$tree/options/installer.wexo"; return 1; }
  done
  info=$("$prefix/bin/wexo" info --json "$tree/out/Project-Setup.exe") || return 1
  for expected in '"appId": "packaging-project"' '"productVersion": "3.1"' '"arch": "x86"'; do
    grep -qF "$expected" <<<"$info" || { echo "Project-Setup.exe: no $expected in"; echo "$info"; return 1; }
  done
}
check packaging-only-project packaging_only

# The plain-compiler recipe of docs/format.md, both lines for both architectures, as written there
# but for /usr, which is the unpacked .deb's here.
plain_compiler() {
  local lines line arch mingw
  lines=$(sed -n '/^mingw=x86_64-w64-mingw32 arch=x64/,/^```/{/^\$mingw-gcc /{s/ *#.*//;p}}' docs/format.md)
  [[ $(wc -l <<<"$lines") == 1 ]] || { echo "docs/format.md: the recipe's line is not found"; return 1; }
  for arch in x86_64-w64-mingw32:x64 i686-w64-mingw32:x86; do
    mingw=${arch%%:*} arch=${arch#*:}
    local n=0
    while IFS= read -r line; do
      n=$((n + 1))
      local dir=$work/recipe-$arch-$n
      mkdir -p "$dir" && cp "$consumer/setup.c" "$dir/" && ln -sfn "$PWD/sdk" "$dir/sdk" &&
        ln -sfn "$PWD/format" "$dir/format" || return 1
      line=${line//\/usr\//$root/usr/}
      echo "$line"
      (cd "$dir" && eval "$line") && system_dlls_only "$mingw" "$dir/setup.exe" || return 1
    done <<<"$lines"
  done
}
check plain-compiler-recipe plain_compiler
installer=$consumer/build-x86_64-w64-mingw32/out/Consumer-1.2.3-Setup.exe
installer_x86=$consumer/build-i686-w64-mingw32/out/Consumer-1.2.3-Setup.exe

# --- under Wine: the consumer's installer runs; the zip's wexo.exe packs -------------------------------

wine_env build/wine-tool/prefix "$work/wine-logs"
if [[ -f $WINEPREFIX/.tool-ready ]]; then
  wine_start && wine_logged boot.log 120 wineboot
else
  wine_prepare && touch "$WINEPREFIX/.tool-ready"
fi

consumer_runs() {  # INSTALLER NAME
  wine_logged "consumer-run-$2.log" 120 "$1" "$(winpath "$work/copied-data-$2.txt")" &&
    cmp "$consumer/data.txt" "$work/copied-data-$2.txt"
}
check consumer-runs-under-wine-x64 consumer_runs "$installer" x64
check consumer-runs-under-wine-x86 consumer_runs "$installer_x86" x86

# The SDK's example setup program of docs/ (built above through the package) installing a folder:
# one large file of Wine's own DLLs back to back, so that the branch filter and the segments both
# apply, beside a few small files. 100 MiB gives 4 segments of 32 MiB, enough to spread over threads while a
# 2-core CI machine runs it in seconds.
example_folder=$work/example-folder
example_installer=$work/example-setup.exe
example_target=$work/example-target
example_packs() {
  rm -rf "$example_folder" && mkdir -p "$example_folder/docs/deeper" || return 1
  cat /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/*.dll | head -c $((100 << 20)) >"$example_folder/large.bin"
  [[ $(stat -c %s "$example_folder/large.bin") == $((100 << 20)) ]] || return 1
  echo "read me" >"$example_folder/readme.txt" && : >"$example_folder/empty.txt" &&
    printf 'äöü\n' >"$example_folder/docs/notes.txt" && seq 1 20000 >"$example_folder/docs/deeper/numbers.txt" &&
    "$root/usr/bin/wexo" pack --files "$example_folder" --title "Example" --arch x64 --skip-prompt --strict \
      --setup "$consumer/build-x86_64-w64-mingw32/folder_setup_example.exe" -o "$example_installer" &&
    verified "$example_installer"
}
example_installs() {
  local log=$work/example-install.txt status
  rm -rf "$example_target" "$log"
  wine_logged example-install.log 600 "$example_installer" "/DIR=$(winpath "$example_target")" "/LOG=$(winpath "$log")"
  status=$?
  cat "$log"
  ((status == 0)) && diff -r "$example_folder" "$example_target" || return 1
  # The files' write times, to the second.
  diff <(cd "$example_folder" && find . -type f -exec stat -c '%n %Y' {} + | sort) \
    <(cd "$example_target" && find . -type f -exec stat -c '%n %Y' {} + | sort) || return 1
  # How many threads took the large file's segments depends on the machine's cores: shown, not asserted.
  tr -d '\r' <"$log" | grep -E '^large\.bin: 4 of 4 segments read, on [1-9][0-9]* threads$' && grep -q '^installed ' "$log"
}
example_refuses_damage() {  # a byte flipped in the middle of the installation data: the large file's run
  local damaged=$work/example-damaged.exe log=$work/example-damaged.txt middle status
  middle=$("$prefix/bin/wexo" info --json "$example_installer" |
    python3 -c 'import json, sys; i = json.load(sys.stdin)["index"]; print((i["diskDataOffset"] + i["exeOffset"]) // 2)') ||
    return 1
  cp "$example_installer" "$damaged" &&
    python3 -c 'import sys; f = open(sys.argv[1], "r+b"); f.seek(int(sys.argv[2])); b = f.read(1); f.seek(-1, 1); f.write(bytes([b[0] ^ 0x10]))' \
      "$damaged" "$middle" || return 1
  rm -rf "$example_target" "$log"
  wine_logged example-damaged.log 600 "$damaged" "/DIR=$(winpath "$example_target")" "/LOG=$(winpath "$log")"
  status=$?
  cat "$log"
  echo "exit status $status"
  ((status != 0)) && grep -q '^error: .*large\.bin' "$log" || return 1
  # Nothing at the final names: no file, no part left behind.
  [[ -z $(find "$example_target" -type f 2>/dev/null) ]] || { find "$example_target" -type f; return 1; }
}
check example-packs example_packs
check example-installs-under-wine example_installs
grep -h -E '^(large\.bin:|installed) ' "$work/example-install.txt" 2>/dev/null  # the figures, in the output
check example-refuses-a-damaged-file example_refuses_damage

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
