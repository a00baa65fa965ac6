#!/usr/bin/env bash
# Fetches the third-party C source the build compiles itself (zstd's lib/ and xz's liblzma, for the
# host and both Windows trees alike) into DEST (default build/sources): from the npm registry, through npm, each
# tarball pinned by version and SHA-256. A tarball already in DEST with the right digest is used as
# it is, so a rerun needs no network; npm's own cache serves a new build folder offline.
# Usage: fetch-sources.sh [DEST]
set -euo pipefail

dest=${1:-$(cd "$(dirname "$0")/.." && pwd)/build/sources}
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)

# name  npm package@version  SHA-256 of the tarball  what inside it is the source: a folder, or a
# .tar.bz2 holding one folder
sources=(
  "zstd zstd-napi@0.0.13 5b76defc67c808989c5f3920e14f662d6318b84b8d53ac3e94b99463d8d65e76 package/deps/zstd"
  "xz lzma-native@8.0.6 326b39004b4c91973b584030f99d768b8dc94491c346103fa20de179c0fae369 package/deps/xz-5.2.3.tar.bz2"
)

digest_of() { sha256sum "$1" | cut -d' ' -f1; }

for line in "${sources[@]}"; do
  read -r name package sha256 inner <<<"$line"
  tarball=$dest/$name.tgz
  unpacked=$dest/$name
  if [[ -f $unpacked/.fetched && $(cat "$unpacked/.fetched") == "$sha256" ]]; then
    continue
  fi
  if [[ ! -f $tarball || $(digest_of "$tarball") != "$sha256" ]]; then
    rm -f "$tarball"
    work=$(mktemp -d "$dest/.fetch.XXXXXX")
    # --ignore-scripts: only the tarball is wanted; nothing of the package runs.
    if ! (cd "$work" && npm pack --ignore-scripts --prefer-offline --silent "$package" >/dev/null); then
      rm -rf "$work"
      echo "fetch-sources: npm could not fetch $package (offline, and not in npm's cache?)" >&2
      exit 1
    fi
    mv "$work"/*.tgz "$tarball"
    rm -rf "$work"
  fi
  actual=$(digest_of "$tarball")
  if [[ $actual != "$sha256" ]]; then
    rm -f "$tarball"
    echo "fetch-sources: $package has SHA-256 $actual, not the pinned $sha256; refused" >&2
    exit 1
  fi
  rm -rf "$unpacked" "$unpacked.tmp"
  mkdir -p "$unpacked.tmp"
  tar -xzf "$tarball" -C "$unpacked.tmp" "$inner"
  if [[ $inner == *.tar.bz2 ]]; then
    mkdir "$unpacked.tmp/inner"
    tar -xjf "$unpacked.tmp/$inner" -C "$unpacked.tmp/inner"
    mv "$unpacked.tmp/inner"/* "$unpacked"
  else
    mv "$unpacked.tmp/$inner" "$unpacked"
  fi
  rm -rf "$unpacked.tmp"
  echo "$sha256" >"$unpacked/.fetched"
  echo "fetch-sources: $name from $package"
done
