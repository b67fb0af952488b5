#!/usr/bin/env bash
# Makes every release file from the sources as they are, each with its
# preset of CMakePresets.json (configure, build, package), and their
# checksums:
#   velkor_VERSION_ARCH.deb      this machine's processor, arm64 and armhf
#   Velkor-VERSION-win64.zip, Velkor-VERSION-win32.zip
#   Velkor-VERSION-win64.msi, Velkor-VERSION-win32.msi
#   SHA256SUMS
# into build/release/files. The files are reproducible: built again from the
# same commit they are the same to the byte (scripts/test-reproducible.sh
# checks it); their time is SOURCE_DATE_EPOCH when set, otherwise the date of
# the newest entry of data/changelog.
#
#   scripts/release.sh
set -euo pipefail
shopt -s nullglob
cd "$(dirname "$0")/.."
started=$SECONDS

scripts/install-packages.sh build packaging windows cross

native=$(dpkg --print-architecture)
presets=(release)
for arch in arm64 armhf; do
  [[ $arch == "$native" ]] || presets+=("release-$arch")
done
presets+=(release-win64 release-win32)

out=build/release/files
rm -rf "$out"
mkdir -p "$out"
for preset in "${presets[@]}"; do
  echo "== $preset"
  tree=build/release/${preset#release-}
  [[ $preset == release ]] && tree=build/release/native
  # A package left from an earlier version must not be taken for this one.
  rm -f "$tree"/*.deb "$tree"/*.zip "$tree"/*.msi
  cmake --workflow --preset "$preset"
  made=("$tree"/*.deb "$tree"/*.zip "$tree"/*.msi)
  wanted=1
  [[ $preset != release-win* ]] || wanted=2  # the zip and the Windows Installer package
  ((${#made[@]} == wanted)) || {
    echo "release.sh: $preset made ${#made[@]} packages in $tree, not $wanted: ${made[*]}" >&2
    exit 1
  }
  cp "${made[@]}" "$out/"
done

(cd "$out" && sha256sum -- *.deb *.zip *.msi >SHA256SUMS)
echo "== Release files in $out, made in $((SECONDS - started)) s"
cat "$out/SHA256SUMS"
