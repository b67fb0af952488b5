#!/bin/bash
# One end-to-end case of the real Velkor.exe under Wine, on an Xvfb screen of
# the case's own size: the box is found by its caption and read through
# BoxReader.exe, photographed, dismissed, and the exit code checked.
#
#   e2e.sh CASE
#   e2e.sh --list
#
# CTest sets VELKOR_EXE (the program, or a shortcut to it), BOX_READER,
# WINE_RUN, E2E_DIR (screenshots and texts go under it), VELKOR_TITLES (the
# build tree's box-titles.txt) and E2E_WINEPREFIX, a prefix no other test
# uses meanwhile: each case restarts its wineserver, because Wine keeps the
# display size it first saw for as long as the server lives.
set -euo pipefail

nbsp=$'\xc2\xa0'
times=$'\xc3\x97'
english_sentence="The most common representations of this aspect ratio are: "
swedish_sentence=$'Dem vanligaste representationerna av detta bildf\xc3\xb6rh\xc3\xa5llande \xc3\xa4r: '

# The cases, one function each, declared only here: CMake and this script
# both take the list from `e2e.sh --list`. Each changes what it is about.
case_english() { :; }
case_swedish-locale() {
  lang=sv_SE.UTF-8 title=$swedish_title sentence=$swedish_sentence
  first_line="1${nbsp}920 $times 1${nbsp}080 = 1,78:1."
}
case_swedish-switch-over-english-locale() {
  arguments=(/swedish) title=$swedish_title sentence=$swedish_sentence
}
case_english-switch-over-swedish-locale() {
  lang=sv_SE.UTF-8 arguments=(/ENGLISH)
  first_line="1${nbsp}920 $times 1${nbsp}080 = 1,78:1."
}
case_screen-1200x1000() {
  # 18:15 and 30:25 are exact in integers but not in the extended scan.
  screen=1200x1000 first_line="1,200 $times 1,000 = 1.20:1." list="6:5, 12:10, 24:20"
}
case_screen-1366x768() {
  screen=1366x768 first_line="1,366 $times 768 = 1.78:1." list=""
}
case_users-own-separator() {
  lang=sv_SE.UTF-8 thousands_override="'" title=$swedish_title sentence=$swedish_sentence
  first_line="1'920 $times 1'080 = 1,78:1."
}
case_users-separator-too-long() {
  # Two characters do not fit the two-unit buffer: the default ',' applies.
  lang=sv_SE.UTF-8 thousands_override="ab" title=$swedish_title sentence=$swedish_sentence
  first_line="1,920 $times 1,080 = 1,78:1."
}
case_dismiss-escape() { dismiss=escape; }
case_dismiss-close() { dismiss=close; }
case_no-display() { display=no; }

if [[ ${1:-} == --list ]]; then
  compgen -A function case_ | sed 's/^case_//' | paste -sd ';'
  exit 0
fi

case_name=${1:?usage: e2e.sh CASE | --list}
: "${VELKOR_EXE:?}" "${BOX_READER:?}" "${WINE_RUN:?}" "${E2E_DIR:?}" "${E2E_WINEPREFIX:?}"
: "${VELKOR_TITLES:?}"
english_title=$(sed -n 's/^english=//p' "$VELKOR_TITLES")
swedish_title=$(sed -n 's/^swedish=//p' "$VELKOR_TITLES")
[[ -n $english_title && -n $swedish_title ]] || { echo "no box titles in $VELKOR_TITLES" >&2; exit 2; }
export WINEPREFIX=$E2E_WINEPREFIX
# LANG alone decides the locale of each run.
unset LC_ALL LC_CTYPE LC_NUMERIC LC_MESSAGES

# Defaults.
screen=1920x1080
lang=en_US.UTF-8
arguments=()
display=yes
dismiss=enter
thousands_override=
title=$english_title
sentence=$english_sentence
first_line="1,920 $times 1,080 = 1.78:1."
list="16:9, 32:18"

if ! declare -F "case_$case_name" >/dev/null; then
  echo "unknown case: $case_name" >&2
  exit 2
fi
"case_$case_name"

out=$E2E_DIR/$case_name
rm -rf "$out"
mkdir -p "$out"

# shellcheck source=SCRIPTDIR/../support/desktop.sh
source "$(dirname "$0")/../support/desktop.sh"
velkor_pid=
cleanup() {
  if [[ -n "$velkor_pid" ]] && kill -0 "$velkor_pid" 2>/dev/null; then kill "$velkor_pid" || true; fi
  if [[ -n "$thousands_override" ]]; then
    LANG=$lang "$WINE_RUN" reg delete 'HKCU\Control Panel\International' /v sThousand /f \
      >/dev/null 2>&1 || true
  fi
  wineserver -k 2>/dev/null || true
  desktop_stop
}
trap cleanup EXIT

fail() {
  echo "FAIL [$case_name]: $*" >&2
  exit 1
}

wine_in() {  # wine_in DIR PROGRAM ARGS...: runs with DIR as the current folder
  local dir=$1
  shift
  (cd "$dir" && LANG=$lang "$WINE_RUN" "$@")
}

wineserver -k 2>/dev/null || true
unset DISPLAY
if [[ $display == yes ]]; then
  desktop_start xvfb --size "$screen" || fail "Xvfb did not start"
fi

if [[ -n "$thousands_override" ]]; then
  # Written under the case's own locale: Wine drops such settings when it
  # finds the user's locale changed.
  wine_in "$out" reg add 'HKCU\Control Panel\International' /v sThousand /t REG_SZ \
    /d "$thousands_override" /f >/dev/null
fi

# A shortcut (the installed Start-menu entry, tests/install/windows_msi.py)
# starts as Explorer starts it, through the shell; start waits for the
# program and hands on its exit code.
launch=("$VELKOR_EXE")
[[ $VELKOR_EXE != *.lnk ]] || launch=(start /wait /unix "$VELKOR_EXE")
start=$(date +%s%N)
LANG=$lang "$WINE_RUN" "${launch[@]}" "${arguments[@]}" >"$out/stdout" 2>"$out/stderr" &
velkor_pid=$!

wait_for_exit() {  # within 30 s; sets exit_code
  for _ in $(seq 300); do
    kill -0 "$velkor_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$velkor_pid" 2>/dev/null && fail "Velkor.exe is still running"
  exit_code=0
  wait "$velkor_pid" || exit_code=$?
  velkor_pid=
}

if [[ $display == no ]]; then
  # With no display the box cannot be shown; the run still ends normally.
  wait_for_exit
  [[ $exit_code == 0 ]] || fail "exit code $exit_code without a display, expected 0"
  [[ ! -s "$out/stdout" ]] || fail "wrote to standard output: $(cat "$out/stdout")"
  echo "PASS [$case_name]: no box, exit code 0"
  exit 0
fi

if ! wine_in "$out" "$BOX_READER" read "$title" text.txt 30 >"$out/controls.txt"; then
  import -display "$DISPLAY" -window root "$out/box.png" || true
  fail "no box captioned \"$title\" appeared (screenshot: $out/box.png)"
fi
import -display "$DISPLAY" -window root "$out/box.png"

printf '%s\r\n\r\n%s%s.' "$first_line" "$sentence" "$list" >"$out/expected.txt"
if ! cmp -s "$out/expected.txt" "$out/text.txt"; then
  echo "expected:" >&2
  od -c "$out/expected.txt" >&2
  echo "shown:" >&2
  od -c "$out/text.txt" >&2
  fail "the box's text differs (screenshot: $out/box.png)"
fi
printf 'buttons: OK\nicon: yes\n' | cmp -s - <(tr -d '\r' <"$out/controls.txt") ||
  fail "expected one OK button and an icon, found: $(cat "$out/controls.txt")"

wine_in "$out" "$BOX_READER" dismiss "$title" "$dismiss" 10 || fail "could not dismiss the box"
wait_for_exit
[[ $exit_code == 0 ]] || fail "exit code $exit_code after the box was dismissed, expected 0"
[[ ! -s "$out/stdout" ]] || fail "wrote to standard output: $(cat "$out/stdout")"
echo "PASS [$case_name]: \"$title\" showed \"$first_line\" with [$list];" \
  "dismissed by $dismiss, exit code 0, $(( ($(date +%s%N) - start) / 1000000 )) ms"
