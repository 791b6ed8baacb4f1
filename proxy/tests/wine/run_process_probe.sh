#!/usr/bin/env bash
# Runs process_probe.exe under Wine in the tests' prefix: it checks itself and exits with the
# number of failed checks. A missing wine or .exe fails with the reason.
#   run_process_probe.sh <prefix> <process_probe.exe>
# Wine keeps the headless console host of a windowless child alive after the child, holding the
# standard streams it was started with: the probe writes to files, so that the test's own pipes end.
set -uo pipefail
export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
exe=$2
command -v wine >/dev/null || { echo "run_process_probe: wine is not installed (run scripts/install-deps)" >&2; exit 1; }
[ -f "$exe" ] || { echo "run_process_probe: $exe does not exist: build it with scripts/cross-windows" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
wine "$exe" </dev/null >"$out/stdout" 2>"$out/stderr"
rc=$?
cat "$out/stdout"
cat "$out/stderr" >&2
exit $rc
