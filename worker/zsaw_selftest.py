"""--test: a report on the host the worker runs on, for the user to read when jobs fail there."""
import os
import platform
import resource
import shlex
import shutil
import socket
import sys

from zsaw_paths import variables

# Checked when the agent names no commands: the simulators' own names.
SIMULATORS = ("korcmd", "fendra", "gyr", "ngspice")
_LIMITS = (
    ("open files", "RLIMIT_NOFILE", 1),
    ("processes", "RLIMIT_NPROC", 1),
    ("CPU time (s)", "RLIMIT_CPU", 1),
    ("file size (MiB)", "RLIMIT_FSIZE", 1 << 20),
    ("virtual memory (MiB)", "RLIMIT_AS", 1 << 20),
    ("stack (MiB)", "RLIMIT_STACK", 1 << 20),
    ("core file size (MiB)", "RLIMIT_CORE", 1 << 20),
)


def main(version, commands=()):
    for line in report(version, commands):
        sys.stdout.write(line + "\n")
    sys.stdout.flush()
    return 0


def report(version, commands=()):
    """commands: the simulator command lines the agent is set to run; each one's program is
    looked for as the shell would find it."""
    env = variables()
    tmpdir = env["TMPDIR"]
    lines = [
        "ZSA worker self-test",
        "worker: %s, protocol version %s" % (os.path.realpath(sys.argv[0]), version),
        "Python: %s (%s)" % (platform.python_version(), sys.executable),
        "host: %s (%s %s, %s)"
        % (socket.gethostname(), platform.system(), platform.release(), platform.machine()),
        "user: %s (uid %d), home %s" % (_user_name(), os.getuid(), env.get("HOME", "(not set)")),
        "TMPDIR: %s%s, %s"
        % (tmpdir, "" if os.environ.get("TMPDIR") else " (not set: Python's temporary folder)",
           _writable(tmpdir)),
        "free disk space in TMPDIR: %s" % _free_space(tmpdir),
    ]
    if env.get("HOME"):
        lines.append("free disk space in the home folder: %s" % _free_space(env["HOME"]))
    shell = "found" if os.access("/bin/sh", os.X_OK) else "missing: commands cannot run"
    lines.append("/bin/sh: %s" % shell)
    if commands:
        for command in commands:
            lines.append("simulator command %s: %s" % (command, _program(command)))
    else:
        for name in SIMULATORS:
            lines.append("simulator %s: %s" % (name, shutil.which(name) or "not found on PATH"))
    lines.append("PATH: %s" % env.get("PATH", "(not set)"))
    for label, name, unit in _LIMITS:
        if hasattr(resource, name):
            soft, hard = resource.getrlimit(getattr(resource, name))
            lines.append("limit %s: %s (hard limit %s)"
                         % (label, _limit(soft, unit), _limit(hard, unit)))
    return lines


def _program(command):
    try:
        words = shlex.split(command)
    except ValueError as error:
        return "cannot be read: %s" % error
    if not words:
        return "empty"
    program = words[0]
    if "/" in program:
        path = os.path.expanduser(os.path.expandvars(program))
        return path if os.path.isfile(path) and os.access(path, os.X_OK) else \
            "%s is no program that can run" % path
    return shutil.which(program) or "%s not found on PATH" % program


def _user_name():
    try:
        import pwd

        return pwd.getpwuid(os.getuid()).pw_name
    except (ImportError, KeyError):
        return "(unknown)"


def _writable(folder):
    path = os.path.join(folder, ".zsa-selftest-%d" % os.getpid())
    try:
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o600)
    except OSError as error:
        return "NOT writable: %s" % (error.strerror or error)
    os.close(fd)
    os.unlink(path)
    return "writable"


def _free_space(folder):
    try:
        info = os.statvfs(folder)
    except OSError as error:
        return "unknown: %s" % (error.strerror or error)
    return "%s of %s" % (_size(info.f_bavail * info.f_frsize), _size(info.f_blocks * info.f_frsize))


def _size(count):
    for unit in ("bytes", "KiB", "MiB", "GiB"):
        if count < 1024:
            return "%.1f %s" % (count, unit) if unit != "bytes" else "%d bytes" % count
        count /= 1024
    return "%.1f TiB" % count


def _limit(value, unit):
    return "unlimited" if value == resource.RLIM_INFINITY else str(value // unit)
