# shellcheck shell=bash
# The Wine settings of every run of a cross-built program, sourced by
# wine-run.sh and scripts/test-windows.sh: no debug chatter, no Mono or Gecko
# installer dialogs (nothing here needs either), and the 64-bit loader run
# as "${wine[@]}". It hands a 32-bit program to Wine's 32-bit loader
# (wine32) itself, in any prefix made while wine32 was installed.
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
wine_loader=/usr/lib/wine/wine64
[[ -x "$wine_loader" ]] || wine_loader=$(command -v wine64 || command -v wine)
# Without its preloader, as Debian ships it, the loader sits at a fixed
# address 46 MB below the shared user data that every Windows process maps
# at 0x7ffe0000, and the kernel places its heap anywhere in the gigabyte
# above it. About one start in 1,500 (measured here) the heap lands on that
# address and the process dies at once with exit code 1 ("failed to map the
# shared user data"). Unrandomised, the heap starts right after the loader.
wine=(setarch "$(uname -m)" --addr-no-randomize "$wine_loader")
