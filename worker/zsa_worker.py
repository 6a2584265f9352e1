#!/usr/bin/env python3
"""The worker: runs simulation jobs for the agent, driven by a line protocol on its standard input.

Usage: zsa_worker.py -u UUID -o FOLDER [-l LOGFOLDER]
       zsa_worker.py --test

It greets with "HELLOZSA" and {"VERSION": "2019.2"}, then answers each command line with one JSON
object on one line ({"ERROR": why} when the command failed):

  ENV name value     {"DONE": name}; the variable is set for later EXEC commands
  CREATEJOB [uuid]   {"DONE": folder}; works in the -o folder. With a uuid the folder is the job's
                     own (the -o folder when named after the uuid, else a new folder of that name
                     in it), made private and removed by CLEANUP
  PUT name size      {"CONTINUE": name}, then exactly size bytes are read, then {"DONE": name}
  GET name           a line with the size in decimal, the bytes, then {"DONE": size}
  RM name, UNZIP name, ZIPDIR *.* (into <uuid>.zip), CLEANUP     {"DONE": ...}
  EXPANDVARS text    {"VALUE": text with $NAME and ${NAME} expanded}
  EXEC command       {"PID": n}, the output lines, then {"DONE": exit code} or {"EXCEPTION": why}
  EXIT               {"EXIT": "bye"}, and the worker ends

Simulations that outlive the connection:
  DETACH             {"DONE": "detached"}; the next EXEC runs apart from the connection: its output
                     goes to the process log <uuid>.log, which the worker follows, and after each
                     block of whole lines it forwarded it answers {"AT": byte offset in that log};
                     the exit code is written to <uuid>.exit when the command ends
  ATTACH uuid offset {"PID": group}, the output from that byte of the process log on, then
                     {"DONE": exit code}, as for EXEC; at once when the simulation has ended
  STATUS uuid        {"VALUE": "running"}, {"VALUE": "ended <exit code>"}, or {"VALUE": "gone"}
                     when it ended without an exit code
  KILL uuid          {"DONE": "ended"} or {"DONE": "not running"}: ends its whole process group

When its input ends it ends a running command's process group (a detached one goes on), repeats
the session's failures as "PRINT " lines, and exits.
"""
import os
import sys

# Kept parsable by old interpreters, so that they report the version instead of a syntax error.
if sys.version_info < (3, 6):
    sys.stderr.write("zsa_worker.py needs Python 3.6 or later; this is Python %s\n"
                     % sys.version.split()[0])
    sys.exit(2)

# The agent starts the worker with "python3 -I -S": isolated from the user's Python settings and
# without site packages (it needs the standard library only), which takes a good part off every
# job's start. -I leaves the script's own folder out of the search path, and the worker's modules
# are there.
# Their byte code is cached beside them where that folder is writable (on a remote host) and comes
# with the installation on this computer, so that a start compiles nothing.
sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))

import zsaw_main  # noqa: E402

if __name__ == "__main__":
    status = zsaw_main.main(sys.argv[1:])
    # Everything is written and closed by now: the interpreter's own tear-down would only hold up
    # the agent, which waits for the worker's end.
    sys.stdout.flush()
    sys.stderr.flush()
    os._exit(status)
