#!/usr/bin/env bash
# Reproducible release files: makes the amd64 .deb and the win64 zip and
# Windows Installer package twice from the same sources, copied into two
# folders of different depths, one build after the other and under different
# umasks, and compares them and Velkor.exe byte for byte. Each build is the
# workflow scripts/release.sh makes the release files with (cmake --workflow
# --preset release, release-win64), as a user would run it in that copy. The
# first build takes the time from data/changelog, the second from
# SOURCE_DATE_EPOCH set to the same time; both must carry that time and no
# build folder. Called by scripts/test.sh; runs on its own as well.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
# The workflows' build steps name no job count.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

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

build_packages() {  # SOURCES UMASK [SOURCE_DATE_EPOCH]
  local sources=$1 mask=$2 epoch=${3:-}
  echo "== Building in $sources (umask $mask${epoch:+, SOURCE_DATE_EPOCH=$epoch})"
  if ! (
    umask "$mask"
    cd "$sources"
    [[ -z $epoch ]] || export SOURCE_DATE_EPOCH=$epoch
    cmake --workflow --preset release
    cmake --workflow --preset release-win64
  ) >"$sources.log" 2>&1; then
    cat "$sources.log" >&2
    trap - EXIT
    echo "building the packages in $sources failed (kept: $work)" >&2
    exit 1
  fi
}

# The release presets build into build/release/ of the sources they are run in.
one=$work/one/velkor
two=$work/second/deeper/folder/velkor-copy
copy_sources "$one"
build_packages "$one" 022
copy_sources "$two"
build_packages "$two" 077 "$release_time"

version=$(sed -n 's/^project(Velkor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
files=(
  "build/release/native/velkor_${version}_amd64.deb"
  "build/release/win64/Velkor-$version-win64.zip"
  "build/release/win64/Velkor-$version-win64.msi"
  build/release/win64/platform/windows/Velkor.exe
)
deb=${files[0]} zip=${files[1]} msi=${files[2]} exe=${files[3]}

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
  if cmp -s "$one/$file" "$two/$file"; then
    echo "identical: $file ($(sha256sum <"$one/$file" | cut -c1-16)...)"
  else
    fail "$file differs between the builds"
    explain "$one/$file" "$two/$file" >&2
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
dpkg-deb -x "$one/$deb" "$unpacked/deb"
(cd "$unpacked" && cmake -E tar xf "$one/$zip")
for program in "$one/$exe" "$unpacked/Velkor-$version-win64/Velkor.exe"; do
  [[ $(pe_time "$program") == "$release_time" ]] ||
    fail "${program#"$work"/} is stamped $(date -u -d "@$(pe_time "$program")" '+%F %T'), not $release_stamp"
done
stamps=$( (dpkg-deb --fsys-tarfile "$one/$deb" | tar -tv --full-time --utc
  dpkg-deb --ctrl-tarfile "$one/$deb" | tar -tv --full-time --utc) |
  grep -v " $release_stamp " || true)
[[ -z "$stamps" ]] || fail "members of the .deb not dated $release_stamp:"$'\n'"$stamps"
# The package's summary information (created, last saved) and the files in
# its cabinet. msidump writes the icon's data beside its working folder.
msi_stamps=$(cd "$unpacked" && TZ=UTC msidump -d . "$one/$msi" >/dev/null &&
  sed -n 's/^1[23]\t\(.*\)\r$/\1/p' "$unpacked/_SummaryInformation.idt" | sort -u)
[[ $msi_stamps == "${release_stamp//-//}" ]] ||
  fail "the .msi says it was created and saved at '$msi_stamps', not $release_stamp"
msiinfo extract "$one/$msi" Velkor.cab >"$unpacked/Velkor.cab"
cab_stamps=$(python3 - "$unpacked/Velkor.cab" <<'PYTHON'
import struct, sys
cab = open(sys.argv[1], "rb").read()
offset, count = struct.unpack_from("<I", cab, 16)[0], struct.unpack_from("<H", cab, 28)[0]
for _ in range(count):
    date, time = struct.unpack_from("<HH", cab, offset + 10)
    name = cab[offset + 16:cab.index(b"\0", offset + 16)].decode()
    print(f"{name} {(date >> 9) + 1980}-{date >> 5 & 15:02}-{date & 31:02} "
          f"{time >> 11:02}:{time >> 5 & 63:02}:{(time & 31) * 2:02}")
    offset += 17 + len(name)
PYTHON
)
undated=$(grep -v " $release_stamp\$" <<<"$cab_stamps" || true)
[[ -n $cab_stamps && -z $undated ]] || fail "files in the .msi not dated $release_stamp:"$'\n'"$undated"
# The unstripped programs of the build trees too: their debug information
# names the sources. The .msi's tables are not compressed.
for sources in "$one" "$two"; do
  leaks=$(grep -rlF "$sources" "$unpacked" "$one/$exe" "$two/$exe" "$one/$msi" \
    "$one/build/release/native/platform/linux/velkor" "$two/build/release/native/platform/linux/velkor" ||
    true)
  [[ -z "$leaks" ]] || fail "the build folder $sources is named in:"$'\n'"$leaks"
done

echo "== SOURCE_DATE_EPOCH overrides the changelog"
other_time=1700000000
(
  cd "$two"
  SOURCE_DATE_EPOCH=$other_time cmake --preset release-win64 >/dev/null
  cmake --build --preset release-win64 --target velkor >/dev/null
)
[[ $(pe_time "$two/$exe") == "$other_time" ]] ||
  fail "with SOURCE_DATE_EPOCH=$other_time Velkor.exe is stamped $(pe_time "$two/$exe")"

if ((failed)); then
  trap - EXIT
  echo "The release files are not reproducible (the builds are kept in $work)" >&2
  exit 1
fi
echo "== Reproducible release files checked in $((SECONDS - started)) s"
