"""Starting a command line with /bin/sh, and waiting for it, without the subprocess module, whose
imports would cost every EXEC several milliseconds."""
import os

try:
    import _signal as signal  # without the enum wrappers and their imports
except ImportError:
    import signal

# Python ignores these; a command gets the system's defaults back, as subprocess gives them.
_RESTORED = tuple(getattr(signal, name) for name in ("SIGPIPE", "SIGXFSZ") if hasattr(signal, name))


class Command:
    """A started command: its pid, and its exit code once it has ended (128 + the signal's number
    when a signal ended it)."""

    def __init__(self, pid):
        self.pid = pid
        self.code = None

    def poll(self):
        """The exit code, or None while it runs (a zombie has ended)."""
        if self.code is None:
            self._reap(os.WNOHANG)
        return self.code

    def wait(self):
        while self.code is None:
            self._reap(0)
        return self.code

    def _reap(self, options):
        try:
            pid, status = os.waitpid(self.pid, options)
        except ChildProcessError:
            self.code = 255  # reaped elsewhere; its code is lost
            return
        except InterruptedError:
            return
        if pid == self.pid:
            if os.WIFSIGNALED(status):
                self.code = 128 + os.WTERMSIG(status)
            else:
                self.code = os.WEXITSTATUS(status)


def start(command, folder, env, output_fd, own_session):
    """Starts /bin/sh -c command in folder with the environment env (bytes to bytes), standard
    input from /dev/null, standard output and error to output_fd, leading a session of its own
    (own_session) or a process group of its own. OSError with the reason when it cannot start."""
    report_read, report_write = os.pipe()  # closed on exec: nothing comes when the start worked
    try:
        pid = os.fork()
        if pid == 0:
            _become(command, folder, env, output_fd, own_session, report_write)
    finally:
        os.close(report_write)
    try:
        report = b""
        while True:
            chunk = os.read(report_read, 64)
            if not chunk:
                break
            report += chunk
    finally:
        os.close(report_read)
    if report:
        Command(pid).wait()
        number = int(report) if report.isdigit() else 0
        raise OSError(number, os.strerror(number) if number else "the command could not start")
    return Command(pid)


def _become(command, folder, env, output_fd, own_session, report_fd):
    """In the forked child: never returns."""
    try:
        os.chdir(folder)
        if own_session:
            os.setsid()
        else:
            os.setpgid(0, 0)
        null = os.open(os.devnull, os.O_RDONLY)
        os.dup2(null, 0)
        os.dup2(output_fd, 1)
        os.dup2(output_fd, 2)
        for number in _RESTORED:
            signal.signal(number, signal.SIG_DFL)
        os.execve(b"/bin/sh", [b"/bin/sh", b"-c", command], env)
    except BaseException as error:  # noqa: B036 - whatever it was, the parent learns of it
        os.write(report_fd, b"%d" % (getattr(error, "errno", None) or 0))
    finally:
        os._exit(127)
