#!/usr/bin/env bash
# The .deb as a user gets it: built by CPack from the build tree, installed
# with apt-get, the installed /usr/bin/velkor shown on Xvfb, read and
# dismissed through the accessibility tree, then removed again, also when a
# step fails. Before it is
# installed, lintian must find no error and no warning in it; the installed
# desktop entry and AppStream metadata must validate.
#
# The package of a cross build (--architecture, --emulator) is checked and
# linted alike, but not installed: it would replace this machine's own
# velkor, and nothing here runs a foreign /usr/bin/velkor. Its program runs
# unpacked instead, through the emulator, in the end-to-end case.
#
#   deb_install_test.sh --build DIR --version VERSION --app-id ID
#                       --titles FILE [--cpack PATH] [--e2e HARNESS]
#                       [--architecture ARCH --emulator COMMAND]
# FILE is the build tree's box-titles.txt, which names the box titles.
# Exit codes: 0 passed, 1 failed, 77 skipped (the reason is printed).
set -euo pipefail

build='' harness='' cpack=cpack version='' app_id='' titles=''
architecture=$(dpkg --print-architecture) emulator=''
while (($#)); do
  case $1 in
    --build) build=$2; shift 2 ;;
    --e2e) harness=$2; shift 2 ;;
    --cpack) cpack=$2; shift 2 ;;
    --version) version=$2; shift 2 ;;
    --app-id) app_id=$2; shift 2 ;;
    --titles) titles=$2; shift 2 ;;
    --architecture) architecture=$2; shift 2 ;;
    --emulator) emulator=$2; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
[[ -n $build && -n $version && -n $app_id && -n $titles ]] ||
  { echo "--build, --version, --app-id and --titles are needed" >&2; exit 2; }
english_title=$(sed -n 's/^english=//p' "$titles")
[[ -n $english_title ]] || { echo "no English box title in $titles" >&2; exit 2; }

if [[ -z $emulator ]] && ((EUID != 0)); then
  echo "SKIPPED: installing a package needs root"
  exit 77
fi
for tool in apt-get dpkg-deb dpkg-shlibdeps "$cpack" Xvfb /usr/bin/python3 desktop-file-validate \
    lintian appstreamcli; do
  command -v "$tool" >/dev/null || { echo "FAILED: $tool is missing (scripts/packages.txt)"; exit 1; }
done

fail() {
  echo "FAILED: $*"
  exit 1
}

support=$(dirname "$0")/../support
# shellcheck source=SCRIPTDIR/../support/desktop.sh
source "$support/desktop.sh"
work=$(mktemp -d /tmp/velkor-install-test.XXXXXX)
installed=0
cleanup() {
  local status=$?
  desktop_stop
  if ((installed)); then
    echo "== Removing the package"
    apt-get remove -y -q -o DPkg::Lock::Timeout=120 velkor >"$work/remove.log" 2>&1 ||
      { cat "$work/remove.log"; status=1; }
    if dpkg-query -W -f='${Status}' velkor 2>/dev/null | grep -q 'ok installed'; then
      echo "FAILED: velkor is still installed after apt-get remove"
      status=1
    fi
    if [[ -e /usr/bin/velkor ]]; then
      echo "FAILED: /usr/bin/velkor is still there after apt-get remove"
      status=1
    fi
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

echo "== Building the package"
"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/packages" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack could not build the .deb"; }
debs=("$work"/packages/velkor_*.deb)
[[ ${#debs[@]} == 1 && -f ${debs[0]} ]] || fail "expected one velkor_*.deb, found: ${debs[*]}"
deb=${debs[0]}
echo "built $(basename "$deb") ($(stat -c %s "$deb") bytes)"

# What it holds and says about itself.
contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
desktop=/usr/share/applications/$app_id.desktop
metainfo=/usr/share/metainfo/$app_id.metainfo.xml
for path in /usr/bin/velkor "$desktop" "$metainfo" /usr/share/icons/hicolor/scalable/apps/velkor.svg \
    /usr/share/man/man1/velkor.1.gz /usr/share/doc/velkor/copyright \
    /usr/share/doc/velkor/changelog.gz; do
  path=.$path
  grep -qx -- "$path" <<<"$contents" || fail "the package lacks $path"
done
field() { dpkg-deb --field "$deb" "$1"; }
[[ $(field Package) == velkor ]] || fail "package name is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "version is '$(field Version)', not $version"
[[ $(field Architecture) == "$architecture" ]] ||
  fail "architecture is '$(field Architecture)', not $architecture"
[[ $(basename "$deb") == "velkor_${version}_$architecture.deb" ]] || fail "the file is named $(basename "$deb")"
[[ $(field Section) == utils ]] || fail "section is '$(field Section)'"
# Debian wants a name and an address in angle brackets.
name_and_address='^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$'
[[ $(field Maintainer) =~ $name_and_address ]] ||
  fail "maintainer is '$(field Maintainer)', not a name and an address"
[[ $(field Description | head -n1) == "shows the aspect ratio of the screen" ]] ||
  fail "the description's summary is '$(field Description | head -n1)'"
# Found by dpkg-shlibdeps from what the program links, not written by hand.
depends=$(field Depends)
names=$(sed -e 's/ *([^)]*)//g' -e 's/ *[,|] */\n/g' <<<"$depends")
for library in libc6 libgtk-3-0 libglib2.0-0 libstdc++6; do
  grep -qxF "$library" <<<"$names" || fail "Depends lacks $library: $depends"
done

# Every tag lintian finds is shown; an error or a warning fails the test.
echo "== lintian --pedantic"
status=0
lintian --pedantic --display-info --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || status=$?
grep -v '^running with root privileges' "$work/lintian.log" || echo "no tags"
((status == 0)) || fail "lintian found errors or warnings (exit code $status)"

# The end-to-end case english_1920x1080, which reads the box's text through
# the accessibility tree, on the velkor at PATH.
end_to_end() {  # PATH WHICH [HARNESS OPTION...]
  local velkor=$1 which=$2
  shift 2
  echo "== The end-to-end case english_1920x1080 on the $which velkor"
  VELKOR_TITLES=$titles /usr/bin/python3 "$harness" --velkor "$velkor" "$@" \
    --out "$work/screenshots" english_1920x1080 ||
    fail "the end-to-end case failed on the $which velkor"
}

if [[ -n $emulator ]]; then
  [[ -n $harness && -f $harness ]] || fail "--emulator needs the end-to-end harness (--e2e)"
  dpkg-deb --extract "$deb" "$work/root"
  end_to_end "$work/root/usr/bin/velkor" "unpacked" --emulator "$emulator"
  echo "passed"
  exit 0
fi

if dpkg-query -W -f='${Status}' velkor 2>/dev/null | grep -q 'ok installed'; then
  echo "note: velkor was installed before this test; it is replaced and then removed"
fi

echo "== Installing it with apt-get"
installed=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
  -o DPkg::Lock::Timeout=120 "$deb" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "apt-get could not install the package"; }
[[ -x /usr/bin/velkor ]] || fail "/usr/bin/velkor is not there after installing"
[[ $(command -v velkor) == /usr/bin/velkor ]] || fail "velkor on PATH is $(command -v velkor)"
desktop-file-validate "$desktop" || fail "the installed desktop entry is not valid"
grep -qx 'Exec=velkor' "$desktop" || fail "the desktop entry does not start velkor"
appstreamcli validate --no-net --pedantic "$metainfo" || fail "the installed AppStream metadata is not valid"
grep -qF "<release version=\"$version\"" "$metainfo" || fail "the AppStream metadata has no release $version"
grep -q '^License: Expat' /usr/share/doc/velkor/copyright || fail "the copyright file names no licence"
zcat /usr/share/doc/velkor/changelog.gz | head -n1 | grep -qF "velkor ($version)" ||
  fail "the changelog does not begin with $version"
grep -q '<svg' /usr/share/icons/hicolor/scalable/apps/velkor.svg || fail "the icon is not an SVG"
if command -v man >/dev/null; then
  manual=$(MANWIDTH=80 man --warnings /usr/share/man/man1/velkor.1.gz 2>"$work/man.log") ||
    fail "man cannot show the installed page"
  [[ ! -s $work/man.log ]] || { cat "$work/man.log"; fail "the manual page has warnings"; }
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT "EXIT STATUS"; do
    grep -q "^$section" <<<"$manual" || fail "the manual page lacks $section"
  done
fi

echo "== Running the installed velkor on Xvfb"
desktop_start xvfb --size 1920x1080 || fail "Xvfb did not start"
display=$DISPLAY
unset DISPLAY
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
# Started by name, as the desktop entry does, with a session bus of its own
# that ends with the run; the box is read and dismissed as the tests do.
(cd "$work" && env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" \
  LANG=en_US.UTF-8 DISPLAY="$display" \
  /usr/bin/python3 "$support/harness.py" show --title "$english_title" -- velkor \
  >"$work/velkor.stdout" 2>"$work/velkor.stderr") || {
  cat "$work/velkor.stdout" "$work/velkor.stderr"
  fail "the installed velkor did not show its box and exit with 0 once it was dismissed"
}
cat "$work/velkor.stdout"
[[ ! -s $work/velkor.stderr ]] || { cat "$work/velkor.stderr"; fail "velkor wrote to stderr"; }

# The whole end-to-end case too, when that harness is in the tree.
if [[ -n $harness && -f $harness ]]; then
  end_to_end /usr/bin/velkor installed
fi

echo "passed"
