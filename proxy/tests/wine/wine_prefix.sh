#!/usr/bin/env bash
# The Wine prefix of the tests that run dravik_proxy.exe, kept in the build folder.
#   wine_prefix.sh start <prefix> <dravik_proxy.exe>   before those tests
#   wine_prefix.sh stop <prefix>                       after them
# start makes the prefix once (later runs reuse it), checks that the .exe runs, and leaves one Wine
# server with its services running for the tests: started from here, those services hold none of
# the tests' pipes, and no test pays for Wine's start. No display is used or needed.
set -euo pipefail
mode=$1
prefix=$2
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

fail() {
  echo "wine_prefix: $*" >&2
  exit 1
}

case $mode in
start)
  exe=$3
  command -v wine >/dev/null && command -v wineserver >/dev/null ||
    fail "wine is not installed: the Windows proxy is tested under Wine (Debian packages wine and wine64; run scripts/install-deps)"
  [ -f "$exe" ] || fail "$exe does not exist: build it with scripts/cross-windows"
  log=$prefix.log
  # A server left from an earlier run may have been started by a test and hold its pipes.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  if [ ! -f "$prefix/system.reg" ]; then
    echo "wine_prefix: creating $prefix (once)"
    rm -rf "$prefix"
    wineboot --init </dev/null >"$log" 2>&1 || fail "wineboot could not create $prefix: $(cat "$log")"
    wineserver -w >/dev/null 2>&1 || true
  fi
  # Kept for a minute after the last Wine process; the stop step ends it at once.
  wineserver -p60 </dev/null >/dev/null 2>&1 || fail "wineserver could not start for $prefix"
  out=$prefix.version
  wine "$exe" --version </dev/null >"$out" 2>"$log" || fail "$exe --version failed under Wine: $(cat "$log")"
  grep -q '^{"name":"dravik_proxy",' "$out" || fail "$exe --version printed no version line under Wine: $(cat "$out" "$log")"
  echo "wine_prefix: $(wine --version) runs $(basename "$exe") headless in $prefix"
  ;;
stop)
  wineserver -k >/dev/null 2>&1 || true
  ;;
*)
  fail "unknown mode: $mode"
  ;;
esac
