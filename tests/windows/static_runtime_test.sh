#!/usr/bin/env bash
# The Windows program needs no DLL but those every Windows has: the C++ runtime, libgcc and
# winpthread are linked in, so the .exe runs when copied alone.
#
#   static_runtime_test.sh OBJDUMP PROGRAM.exe
set -euo pipefail
objdump=$1
program=$2
dlls=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p')
[[ -n $dlls ]] || { echo "FAIL: $objdump lists no DLL for $program"; exit 1; }
others=$(grep -viE '^(kernel32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$' <<<"$dlls" || true)
if [[ -n $others ]]; then
  echo "FAIL: $program needs DLLs that Windows does not ship:"
  echo "$others"
  exit 1
fi
echo "ok: $program imports only $(tr '\n' ' ' <<<"$dlls")"
