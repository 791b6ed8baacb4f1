#!/usr/bin/env bash
# The check of the Windows halves must fail when one does not compile, name the file and the error, and
# pass a sound one that hands an FString to a wide Win32 call (the stand-in's Windows reading of TCHAR).
#   check_windows_sources_test.sh <check script> <flags folder>
set -uo pipefail
check=$1
flags=$2
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failures=0

expect() {
  local what=$1 condition=$2
  if ! eval "$condition"; then
    echo "FAIL: $what"
    failures=$((failures + 1))
  fi
}

# write_source <path below the tree> <Win32 flag>: a module source with a Windows half.
write_source() {
  mkdir -p "$tree/$(dirname "$1")"
  cat >"$tree/$1" <<SOURCE
#include "CoreMinimal.h"
#if PLATFORM_WINDOWS
#include "Windows/AllowWindowsPlatformTypes.h"
#include <windows.h>
#include "Windows/HideWindowsPlatformTypes.h"
bool RenameReplacing(const FString& To, const FString& From)
{
	return ::MoveFileExW(*From, *To, $2) != 0;
}
#endif
SOURCE
}

# One sound file: passes.
write_source Source/TessaronCore/Private/Good.cpp MOVEFILE_REPLACE_EXISTING
out=$("$check" "$flags" "$tree" 2>&1)
status=$?
expect "a sound Windows half passes (status $status): $out" '[ $status = 0 ] && grep -q "^ok      Source/TessaronCore/Private/Good.cpp" <<<"$out"'

# A misspelt Win32 name, and a module the build does not know: both fail, each named.
write_source Source/TessaronCore/Private/Typo.cpp MOVEFILE_REPLACE_EXISTNG
write_source Source/TessaronNoSuchModule/Private/Orphan.cpp MOVEFILE_REPLACE_EXISTING
out=$("$check" "$flags" "$tree" 2>&1)
status=$?
expect "a failing file fails the check (status $status)" '[ $status = 1 ]'
expect "the misspelt name is reported: $out" 'grep -q "^FAILED  Source/TessaronCore/Private/Typo.cpp" <<<"$out" && grep -q "MOVEFILE_REPLACE_EXISTNG" <<<"$out"'
expect "the sound file still passes: $out" 'grep -q "^ok      Source/TessaronCore/Private/Good.cpp" <<<"$out"'
expect "a module without flags is reported: $out" 'grep -q "^FAILED  Source/TessaronNoSuchModule/Private/Orphan.cpp" <<<"$out" && grep -q "no flags for module TessaronNoSuchModule" <<<"$out"'

# No file with a Windows half at all means the search is broken, not that all is well.
rm -rf "$tree/Source"
mkdir -p "$tree/Source/TessaronCore/Private"
echo 'int Plain();' >"$tree/Source/TessaronCore/Private/Plain.cpp"
out=$("$check" "$flags" "$tree" 2>&1)
status=$?
expect "an empty search fails (status $status): $out" '[ $status = 1 ] && grep -q "no Source/ file mentions PLATFORM_WINDOWS" <<<"$out"'

[ $failures = 0 ] && echo "check_windows_sources_test: all cases passed"
exit $((failures > 0))
