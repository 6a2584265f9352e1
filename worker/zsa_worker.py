#!/usr/bin/env python3
"""The worker: runs simulation jobs for the agent, driven by a line protocol on its standard input.

Usage: zsa_worker.py -u UUID -o FOLDER [-l LOGFOLDER]
       zsa_worker.py --test
"""
import os
import sys

# Kept parsable by old interpreters, so that they report the version instead of a syntax error.
if sys.version_info < (3, 6):
    sys.stderr.write("zsa_worker.py needs Python 3.6 or later; this is Python %s\n"
                     % sys.version.split()[0])
    sys.exit(2)

# The worker folder holds only the scripts: no byte-code caches beside them.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))

import zsaw_main  # noqa: E402

if __name__ == "__main__":
    sys.exit(zsaw_main.main(sys.argv[1:]))
