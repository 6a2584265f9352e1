"""EXEC: runs a command line in the job folder and streams its merged output to the agent as it
comes, while watching the agent's side so that a cut connection ends the command."""
import os
import select
import stat
import time

import zsaw_spawn
from zsaw_channel import InputEnded
from zsaw_log import open_private_append
from zsaw_paths import Refusal, reason
from zsaw_signals import held, signal

_READ_SIZE = 1 << 18
_LONGEST_LINE = 1 << 16  # a longer run of output without a line feed is passed on as a line
_LEADING_BLANKS = b" \t\r\x0b\x0c"
_BYTE_ORDER_MARK = b"\xef\xbb\xbf"
_GRACE_SECONDS = 2.0


def run(channel, command, folder, env, process_log):
    """Starts the command with /bin/sh -c in folder, in a session of its own, answers PID, forwards
    its output and returns its exit code (128 + the signal's number when a signal ended it).
    Refusal when it cannot start. When the agent's input ends or the output breaks, the command's
    whole process group is ended and the exception passes on."""
    try:
        log_fd = open_private_append(process_log)
    except OSError as error:
        raise Refusal("cannot write the process log %s: %s" % (process_log, reason(error)))
    process = None
    output, output_write = os.pipe()
    try:
        # A signal to end may come at any moment; once the command runs, it ends it too.
        with held():
            try:
                process = zsaw_spawn.start(command, folder, env, output_write, own_session=True)
            except OSError as error:
                raise Refusal("cannot start the command in %s: %s" % (folder, reason(error)))
            finally:
                os.close(output_write)
        channel.reply("PID", process.pid)
        _forward(channel, process, output, _Lines(channel, log_fd))
        return process.wait()
    except BaseException:
        if process is not None:
            end_group(process)
        raise
    finally:
        os.close(output)
        os.close(log_fd)


def end_group(process):
    """Ends the command's whole process group: SIGTERM, and SIGKILL for what is left after a
    short grace period."""
    end_process_group(process.pid, process.poll)
    process.wait()


def end_process_group(group, leader_poll=None):
    """SIGTERM to the group, and SIGKILL for what is left after a short grace period. leader_poll
    tells whether the leader, when it is a child of ours, has ended (a zombie still counts)."""

    def ended():
        return (leader_poll is None or leader_poll() is not None) and not _group_alive(group)

    _signal_group(group, signal.SIGTERM)
    deadline = time.monotonic() + _GRACE_SECONDS
    while time.monotonic() < deadline:
        if ended():
            return
        time.sleep(0.02)
    if not ended():
        _signal_group(group, signal.SIGKILL)


def output_lines(channel, after_return=False):
    """Forwarding of output that another writes to the process log: whole lines, guarded.
    after_return: the output before it ended with a carriage return."""
    return _Lines(channel, None, after_return)


def input_watchable(channel):
    """Whether the end of the agent's input can be waited for: not when the commands come from a
    plain file, which is always readable."""
    try:
        return not stat.S_ISREG(os.fstat(channel.infd).st_mode)
    except OSError:
        return False


def _forward(channel, process, output, lines):
    if channel.ended:
        raise InputEnded()
    poller = select.poll()
    watched = {output: "output"}
    if input_watchable(channel):
        watched[channel.infd] = "input"
    exited = _exit_watch(process.pid)
    if exited is not None:
        watched[exited] = "exit"
    for fd in watched:
        poller.register(fd, select.POLLIN)
    try:
        while True:
            for fd, _ in poller.poll():
                what = watched[fd]
                if what == "input":
                    if not channel.fill():  # a command sent early stays buffered for later
                        raise InputEnded()
                elif what == "output":
                    data = os.read(output, _READ_SIZE)
                    if not data:
                        lines.finish()
                        return
                    lines.feed(data)
                else:
                    # The shell has ended, so all it wrote is in the pipe; what it left
                    # running in the background does not hold the command open.
                    _read_rest(output, lines)
                    lines.finish()
                    return
    finally:
        if exited is not None:
            os.close(exited)


def _read_rest(fd, lines):
    os.set_blocking(fd, False)
    while True:
        try:
            data = os.read(fd, _READ_SIZE)
        except BlockingIOError:
            return
        if not data:
            return
        lines.feed(data)


def _exit_watch(pid):
    try:
        return os.pidfd_open(pid)
    except (AttributeError, OSError):
        return None  # an older system: the end of the output ends the command instead


class _Lines:
    """Cuts the output into whole lines, appends it to the process log as it is, and forwards it
    as valid UTF-8 with no line that could pass for a reply."""

    def __init__(self, channel, log_fd, after_return=False):
        self._channel = channel
        self._log_fd = log_fd
        self._pending = b""
        self._fed = 0
        self._after_return = after_return  # the last byte seen was a carriage return

    @property
    def forwarded(self):
        """How many bytes of the output have been forwarded as whole lines."""
        return self._fed - len(self._pending)

    def feed(self, data):
        self._fed += len(data)
        self._log(data)
        # A carriage return ends a line too: simulators redraw their progress with it. Its line
        # goes at once; a line feed right after it (in the next read) ends no further line.
        if self._after_return and data.startswith(b"\n"):
            data = data[1:]
        self._after_return = data.endswith(b"\r")
        if b"\r" in data:
            data = data.replace(b"\r\n", b"\n").replace(b"\r", b"\n")
        if self._pending:
            data = self._pending + data
        cut = data.rfind(b"\n") + 1
        if cut == 0:
            if len(data) <= _LONGEST_LINE:
                self._pending = data
                return
            data += b"\n"
            cut = len(data)
        self._pending = data[cut:]
        self._channel.write(_guarded(data[:cut]))

    def finish(self):
        if self._pending:
            self._channel.write(_guarded(self._pending + b"\n"))
            self._pending = b""

    def _log(self, data):
        if self._log_fd is None:
            return
        try:
            view = memoryview(data)
            while view:
                view = view[os.write(self._log_fd, view):]
        except OSError:
            self._log_fd = None  # a full disk ends the process log, not the simulation


def _guarded(block):
    """Whole lines with invalid UTF-8 replaced, and "> " before every line that starts like a JSON
    object, so that output can never forge a reply."""
    try:
        block.decode("utf-8")
    except UnicodeDecodeError:
        block = block.decode("utf-8", "replace").encode("utf-8")
    if b"{" not in block:
        return block
    lines = block.split(b"\n")
    for index, line in enumerate(lines):
        if _starts_like_object(line):
            lines[index] = b"> " + line
    return b"\n".join(lines)


def _starts_like_object(line):
    start = line.lstrip(_LEADING_BLANKS)
    while start.startswith(_BYTE_ORDER_MARK):
        start = start[len(_BYTE_ORDER_MARK):].lstrip(_LEADING_BLANKS)
    return start.startswith(b"{") and b"}" in start


def _signal_group(group, number):
    try:
        os.killpg(group, number)
    except (ProcessLookupError, PermissionError):
        pass


def _group_alive(group):
    """Whether a process of the group still runs (zombies do not count: the system may never reap
    those whose parent went)."""
    try:
        entries = os.listdir("/proc")
    except OSError:
        try:
            os.killpg(group, 0)
            return True
        except OSError:
            return False
    for entry in entries:
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry, "rb") as stat_file:
                fields = stat_file.read().rpartition(b")")[2].split()
        except OSError:
            continue
        if len(fields) > 2 and int(fields[2]) == group and fields[0] not in (b"Z", b"X"):
            return True
    return False
