#!/usr/bin/env bash
# Reproducible release files: builds the amd64 .deb and the win64 zip twice
# from the same sources, copied into two folders of different depths, one
# build after the other and under different umasks, and compares them and
# Velkor.exe byte for byte. The first build takes the time from
# data/changelog, the second from SOURCE_DATE_EPOCH set to the same time;
# both must carry that time and no build folder. Only what the packages
# need is built, from the presets scripts/release.sh makes the release files
# with. Called by scripts/test.sh; runs on its own as well.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
jobs=$(nproc)

scripts/install-packages.sh build windows packaging

mkdir -p build
work=$(mktemp -d "$PWD/build/reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0

fail() {
  echo "FAIL: $*" >&2
  failed=1
}

# The release's time as date(1) reads the newest entry's trailer: the
# build's own reckoning is checked against it.
trailer=$(sed -n 's/^ -- .*>  //p' data/changelog | head -n 1)
release_time=$(date -u -d "$trailer" +%s)
release_stamp=$(date -u -d "@$release_time" '+%F %T')

copy_sources() {  # DIR: this tree's sources, their files dated now
  mkdir -p "$1"
  tar -c --exclude=./build --exclude=./.git . | tar -x -m -C "$1"
}

build_packages() {  # SOURCES TREE UMASK [SOURCE_DATE_EPOCH]
  local sources=$1 tree=$2 mask=$3 epoch=${4:-}
  echo "== Building in $tree (umask $mask${epoch:+, SOURCE_DATE_EPOCH=$epoch})"
  if ! (
    umask "$mask"
    cd "$sources"
    [[ -z $epoch ]] || export SOURCE_DATE_EPOCH=$epoch
    cmake --preset release -B "$tree/linux"
    cmake --build "$tree/linux" -j"$jobs" --target velkor velkor_manual
    (cd "$tree/linux" && cpack -G DEB)
    cmake --preset release-win64 -B "$tree/windows"
    cmake --build "$tree/windows" -j"$jobs" --target velkor
    (cd "$tree/windows" && cpack -G ZIP)
  ) >"$tree.log" 2>&1; then
    cat "$tree.log" >&2
    trap - EXIT
    echo "building the packages in $tree failed (kept: $work)" >&2
    exit 1
  fi
}

one=$work/one
two=$work/second/deeper/folder
copy_sources "$one/velkor"
build_packages "$one/velkor" "$one/build" 022
copy_sources "$two/velkor-copy"
build_packages "$two/velkor-copy" "$two/out" 077 "$release_time"

version=$(sed -n 's/^project(Velkor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
files=(
  "linux/velkor_${version}_amd64.deb"
  "windows/Velkor-$version-win64.zip"
  windows/platform/windows/Velkor.exe
)

explain() {  # A B: why two files differ, as far as can be told here
  if command -v diffoscope >/dev/null; then
    diffoscope --no-progress --text - "$1" "$2" | head -n 80 || true
  else
    cmp "$1" "$2" || true
    echo "(Debian's diffoscope package tells why)"
  fi
}

echo "== Comparing"
for file in "${files[@]}"; do
  if cmp -s "$one/build/$file" "$two/out/$file"; then
    echo "identical: $file ($(sha256sum <"$one/build/$file" | cut -c1-16)...)"
  else
    fail "$file differs between the builds"
    explain "$one/build/$file" "$two/out/$file" >&2
  fi
done

echo "== The release's time ($release_stamp UTC) and no build folder"
pe_time() {  # the time stamp in a Windows program's file header
  local header
  header=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  od -An -tu4 -j$((header + 8)) -N4 "$1" | tr -d ' '
}
unpacked=$work/unpacked
mkdir -p "$unpacked"
dpkg-deb -x "$one/build/${files[0]}" "$unpacked/deb"
(cd "$unpacked" && cmake -E tar xf "$one/build/${files[1]}")
for exe in "$one/build/${files[2]}" "$unpacked/Velkor-$version-win64/Velkor.exe"; do
  [[ $(pe_time "$exe") == "$release_time" ]] ||
    fail "${exe#"$work"/} is stamped $(date -u -d "@$(pe_time "$exe")" '+%F %T'), not $release_stamp"
done
stamps=$( (dpkg-deb --fsys-tarfile "$one/build/${files[0]}" | tar -tv --full-time --utc
  dpkg-deb --ctrl-tarfile "$one/build/${files[0]}" | tar -tv --full-time --utc) |
  grep -v " $release_stamp " || true)
[[ -z "$stamps" ]] || fail "members of the .deb not dated $release_stamp:"$'\n'"$stamps"
# The unstripped programs of the build trees too: their debug information
# names the sources.
for tree in "$one" "$two"; do
  leaks=$(grep -rlF "$tree" "$unpacked" "$one/build/${files[2]}" "$two/out/${files[2]}" \
    "$one/build/linux/platform/linux/velkor" "$two/out/linux/platform/linux/velkor" || true)
  [[ -z "$leaks" ]] || fail "the build folder $tree is named in:"$'\n'"$leaks"
done

echo "== SOURCE_DATE_EPOCH overrides the changelog"
other_time=1700000000
(
  cd "$two/velkor-copy"
  SOURCE_DATE_EPOCH=$other_time cmake -S . -B "$two/out/windows" >/dev/null
  cmake --build "$two/out/windows" -j"$jobs" --target velkor >/dev/null
)
[[ $(pe_time "$two/out/${files[2]}") == "$other_time" ]] ||
  fail "with SOURCE_DATE_EPOCH=$other_time Velkor.exe is stamped $(pe_time "$two/out/${files[2]}")"

if ((failed)); then
  trap - EXIT
  echo "The release files are not reproducible (the builds are kept in $work)" >&2
  exit 1
fi
echo "== Reproducible release files checked in $((SECONDS - started)) s"
