#!/bin/sh
# The netlist packager for the tests: "korcmd64.exe -archive -archive_include_local_files NETLIST"
# writes NETLIST's package (.zip) and its log (.zip.log) beside it. ZSA_FAKE_PACKAGER_EXIT sets
# its exit code, ZSA_FAKE_PACKAGER_PAUSE how long it works first.
netlist=$3
sleep "${ZSA_FAKE_PACKAGER_PAUSE:-0}"
echo "packaging $netlist" > "${netlist%.*}.zip.log"
/usr/bin/python3 - "$netlist" <<'PY'
import os, sys, zipfile
netlist = sys.argv[1]
with zipfile.ZipFile(os.path.splitext(netlist)[0] + ".zip", "w") as archive:
    archive.write(netlist, os.path.basename(netlist))
PY
exit "${ZSA_FAKE_PACKAGER_EXIT:-0}"
