#!/usr/bin/env bash
# Makes the Wine prefix the Windows tests run in (WINEPREFIX), once; later runs reuse it.
set -euo pipefail
prefix=$1
if [[ -f $prefix/system.reg ]]; then
    exit 0
fi
wineboot --init
wineserver --wait
test -f "$prefix/system.reg"
