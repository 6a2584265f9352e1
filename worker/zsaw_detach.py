"""Simulations that outlive the connection: a supervisor in a session of its own runs the command
with its output going to the process log and writes the exit code to a file when it ends; any
worker of the job can then follow that output from a byte offset, ask whether the simulation
still runs, or end it.

Files in the job folder, beside the process log <uuid>.log, until the agent has the exit code:
  <uuid>.run   {"supervisor": pid, "started": its start time, "group": the command's group,
               "offset": where the command's output begins in the process log}
  <uuid>.exit  the exit code in decimal (128 + the signal's number when a signal ended it);
               written under a temporary name and renamed, so a reader never sees half of it
"""
import os
import select

import zsaw_spawn
from zsaw_channel import InputEnded, json_text
from zsaw_exec import end_process_group, input_watchable, output_lines
from zsaw_log import open_private_append
from zsaw_paths import Refusal, create_private_temp, reason, remove_quietly
from zsaw_signals import held, signal

_POLL_SECONDS = 0.05  # how soon new output in the process log is seen
_READ_SIZE = 1 << 18


class Job:
    """The detached simulation of one job, found by the files in its folder."""

    def __init__(self, folder, uuid):
        self.folder = folder
        self.log_path = os.path.join(folder, uuid + ".log")
        self.run_path = os.path.join(folder, uuid + ".run")
        self.exit_path = os.path.join(folder, uuid + ".exit")
        self.ended = None  # readable once the supervisor this worker started has ended

    # --- start ---

    def start(self, command, env):
        """Starts command with /bin/sh -c under a supervisor of its own; returns the state that
        the .run file records. Refusal when it cannot start."""
        try:
            log_fd = open_private_append(self.log_path)
        except OSError as error:
            raise Refusal("cannot write the process log %s: %s" % (self.log_path, reason(error)))
        remove_quietly(self.exit_path)
        offset = os.fstat(log_fd).st_size
        report_read, report_write = os.pipe()
        # The supervisor holds the write end until it ends, so that this worker wakes at once.
        self.ended, ended_write = os.pipe()
        # A signal to end only takes effect once the simulation is recorded: a supervisor known
        # to no file could not be found to end it.
        with held():
            try:
                supervisor = os.fork()
                if supervisor == 0:
                    os.close(report_read)
                    os.close(self.ended)
                    _supervise(command, self.folder, env, log_fd, report_write, self.exit_path)
                os.close(report_write)
                report_write = None
                os.close(ended_write)
                ended_write = None
                report = _read_all(report_read)
            finally:
                os.close(report_read)
                for fd in (report_write, ended_write):
                    if fd is not None:
                        os.close(fd)
                os.close(log_fd)
            os.waitpid(supervisor, 0)  # the supervisor's parent is the intermediate child, gone
            numbers = report.split(b" ")
            if not report.startswith(b"started ") or len(numbers) != 4:
                raise Refusal("cannot start the command in %s: %s"
                              % (self.folder,
                                 report.decode("utf-8", "replace") or "unknown reason"))
            _, pid, started, group = numbers
            state = {"supervisor": int(pid),
                     "started": int(started) if started.isdigit() else None,
                     "group": int(group), "offset": offset}
            self._write_state(state)
        return state

    def _write_state(self, state):
        try:
            fd, temporary = create_private_temp(self.folder)
            with os.fdopen(fd, "w") as stream:
                stream.write(json_text(state))
            os.rename(temporary, self.run_path)
        except OSError as error:
            raise Refusal("cannot record the running simulation in %s: %s"
                          % (self.run_path, reason(error)))

    # --- state ---

    def state(self):
        """The .run record, or None when no simulation was started in this folder."""
        import json

        try:
            with open(self.run_path, "rb") as stream:
                state = json.loads(stream.read().decode())
            return state if isinstance(state, dict) else None
        except (OSError, ValueError):
            return None

    def exit_code(self):
        """The exit code once the simulation has ended, else None."""
        try:
            with open(self.exit_path, "rb") as stream:
                return int(stream.read().strip())
        except (OSError, ValueError):
            return None

    def status(self):
        """"running", "ended <code>" or "gone" (ended without an exit code), or Refusal when no
        simulation of this job was started here."""
        state = self.state()
        if state is None:
            raise Refusal("no simulation of this job was started in %s" % self.folder)
        code = self.exit_code()
        if code is not None:
            return "ended %d" % code
        if _alive(state):
            return "running"
        code = self.exit_code()  # it may have ended between the two looks
        return "gone" if code is None else "ended %d" % code

    def forget(self):
        """Removes the records of an ended simulation whose end the agent has."""
        remove_quietly(self.run_path)
        remove_quietly(self.exit_path)

    # --- following the output ---

    def follow(self, channel, offset, state=None):
        """Forwards the process log from offset until the simulation ends, and
        returns its exit code. InputEnded when the agent goes away: the simulation goes on.
        state: the .run record, when at hand."""
        try:
            fd = os.open(self.log_path, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC)
        except OSError as error:
            raise Refusal("cannot read the process log %s: %s" % (self.log_path, reason(error)))
        poller = select.poll()
        try:
            if offset > os.fstat(fd).st_size:
                raise Refusal("the process log %s is shorter than the offset %d"
                              % (self.log_path, offset))
            # A line that ended with a carriage return just before the offset may have its line
            # feed after it: that is no new line.
            after_return = offset > 0 and os.pread(fd, 1, offset - 1) == b"\r"
            os.lseek(fd, offset, os.SEEK_SET)
            # Commands from a plain file: nothing to wait for there.
            watched = input_watchable(channel)
            if watched:
                poller.register(channel.infd, select.POLLIN)
            if self.ended is not None:
                poller.register(self.ended, select.POLLIN)
            state = state or self.state() or {}
            lines = _Offsets(channel, offset, after_return)
            while True:
                if channel.ended:
                    raise InputEnded()
                if _read_available(fd, lines):
                    continue
                # Everything written before the exit code was, is in the log by now.
                code = self.exit_code()
                if code is not None:
                    _read_available(fd, lines)
                    lines.finish()
                    return code
                if not _alive(state) and self.exit_code() is None:
                    _read_available(fd, lines)
                    lines.finish()
                    raise Refusal("the simulation ended without an exit code")
                for ready, _ in poller.poll(_POLL_SECONDS * 1000):
                    if ready == self.ended:
                        poller.unregister(self.ended)  # ended: the log and the code are complete
                    elif not channel.fill():
                        raise InputEnded()
        finally:
            os.close(fd)
            if self.ended is not None:
                os.close(self.ended)
                self.ended = None

    # --- ending ---

    def end(self):
        """Ends the simulation's whole process group; what it says about it."""
        state = self.state()
        if state is None:
            raise Refusal("no simulation of this job was started in %s" % self.folder)
        if self.exit_code() is not None or not _alive(state):
            return "not running"
        group = state.get("group")
        if isinstance(group, int) and group > 1:
            end_process_group(group)
        return "ended"


def run(channel, command, job, env):
    """EXEC of a detached simulation: starts it, answers PID with its process group and follows
    its output from its start."""
    state = job.start(command, env)
    channel.reply("PID", state["group"])
    return job.follow(channel, state["offset"], state)


class _Offsets:
    """Forwards whole lines and, after them, {"AT": n}: the byte of the process log up to which
    the agent has everything, where a later ATTACH goes on."""

    def __init__(self, channel, start, after_return=False):
        self._channel = channel
        self._lines = output_lines(channel, after_return)
        self._start = start
        self._told = start

    def feed(self, data):
        self._lines.feed(data)
        self._tell()

    def finish(self):
        self._lines.finish()
        self._tell()

    def _tell(self):
        at = self._start + self._lines.forwarded
        if at != self._told:
            self._channel.reply("AT", at)
            self._told = at


def _read_available(fd, lines):
    data = os.read(fd, _READ_SIZE)
    if data:
        lines.feed(data)
    return bool(data)


def _read_all(fd):
    data = b""
    while True:
        chunk = os.read(fd, 4096)
        if not chunk:
            return data
        data += chunk


def _supervise(command, folder, env, log_fd, report_fd, exit_path):
    """The forked child: never returns. It forks once more so that the supervisor is no child of
    the worker, which may end at any time; the supervisor leads a session of its own, runs the
    command as a process group of its own and records its exit code."""
    status = 1
    try:
        if os.fork() != 0:
            os._exit(0)
        os.setsid()
        for number in (signal.SIGTERM, signal.SIGINT):
            signal.signal(number, signal.SIG_DFL)
        signal.signal(signal.SIGHUP, signal.SIG_IGN)  # the connection's end is no reason to end
        signal.signal(signal.SIGPIPE, signal.SIG_DFL)
        null = os.open(os.devnull, os.O_RDWR)
        for standard in (0, 1, 2):  # the channel's pipes must close when the worker goes
            os.dup2(null, standard)
        try:
            process = zsaw_spawn.start(command, folder, env, log_fd, own_session=False)
        except OSError as error:
            os.write(report_fd, reason(error).encode("utf-8", "replace"))
            os._exit(1)
        os.close(log_fd)
        started = _start_time(os.getpid())
        os.write(report_fd, b"started %d %s %d" % (
            os.getpid(), b"-" if started is None else b"%d" % started, process.pid))
        os.close(report_fd)
        _write_exit_code(exit_path, process.wait())
        status = 0
    finally:
        os._exit(status)


def _write_exit_code(path, code):
    folder = os.path.dirname(path)
    fd, temporary = create_private_temp(folder)
    try:
        # Not forced to the disk: every job would wait for it, and a power cut that loses it
        # ends the simulation as well (the job reads as gone).
        os.write(fd, b"%d\n" % code)
    finally:
        os.close(fd)
    os.rename(temporary, path)


def _start_time(pid):
    """The process's start time in clock ticks since boot, which tells it from a later process
    with the same number; None where /proc cannot tell."""
    try:
        with open("/proc/%d/stat" % pid, "rb") as stat_file:
            return int(stat_file.read().rpartition(b")")[2].split()[19])
    except (OSError, ValueError, IndexError):
        return None


def _alive(state):
    pid = state.get("supervisor")
    if not isinstance(pid, int) or pid <= 0:
        return False
    started = _start_time(pid)
    if started is None:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return False
        except PermissionError:
            return True
        return state.get("started") is None
    return state.get("started") in (None, started) and not _zombie(pid)


def _zombie(pid):
    try:
        with open("/proc/%d/stat" % pid, "rb") as stat_file:
            return stat_file.read().rpartition(b")")[2].split()[0] in (b"Z", b"X")
    except (OSError, IndexError):
        return True
