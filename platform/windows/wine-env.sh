# shellcheck shell=bash
# The Wine settings of every run of a cross-built program, sourced by
# wine-run.sh and scripts/test-windows.sh: no debug chatter, no Mono or Gecko
# installer dialogs (nothing here needs either), and the 64-bit loader.
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
wine=/usr/lib/wine/wine64
[[ -x "$wine" ]] || wine=$(command -v wine64 || command -v wine)
