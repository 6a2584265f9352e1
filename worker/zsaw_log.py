"""The worker's own log: zsa_worker_<uuid>.log in the log folder, readable by the user only."""
import errno
import os
import stat
import time

from zsaw_paths import make_private_folders


class WorkerLog:
    def __init__(self, folder, uuid):
        self.path = os.path.join(folder, "zsa_worker_%s.log" % uuid)
        self.problem = None
        self._fd = None
        try:
            make_private_folders(folder)
            self._fd = open_private_append(self.path)
        except OSError as error:
            self.problem = "cannot write the worker log %s: %s" % (
                self.path, error.strerror or error)

    def write(self, text):
        if self._fd is None:
            return
        now = time.time()
        stamp = time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(now)) + ".%03d" % (now % 1 * 1000)
        line = "%s [%d] %s\n" % (stamp, os.getpid(), text)
        try:
            os.write(self._fd, line.encode("utf-8", "replace"))
        except OSError:
            pass  # a full disk must not stop the job; the log is for diagnosis only


def open_private_append(path):
    """Opens path for appending, never through a link and never a file of another user: a shared
    temporary folder must not let anyone else read or redirect the log."""
    flags = os.O_WRONLY | os.O_APPEND | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC | os.O_NONBLOCK
    try:
        fd = os.open(path, flags, 0o600)
    except OSError as error:
        if error.errno != errno.ELOOP:
            raise
        # A link planted in the log's place is removed, never written through; a new one planted
        # meanwhile makes the exclusive creation fail.
        os.unlink(path)
        fd = os.open(path, flags | os.O_EXCL, 0o600)
    info = os.fstat(fd)
    if not stat.S_ISREG(info.st_mode) or info.st_uid != os.geteuid() or info.st_nlink != 1:
        os.close(fd)
        raise PermissionError(0, "it is not a plain file of this user")
    os.fchmod(fd, 0o600)
    return fd
