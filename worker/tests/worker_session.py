"""Drives the real worker script over real pipes, each test in a sandbox of its own."""
import json
import os
import selectors
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

WORKER = os.environ.get("ZSA_WORKER") or os.path.join(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "zsa_worker.py")
DEADLINE = 20.0  # seconds a test waits for the worker before it fails
REPLY_LIMIT = 4095


class Session:
    """One worker process; every line it writes is checked against the reply size limit."""

    def __init__(self, args, env, **popen):
        self.process = subprocess.Popen([sys.executable, WORKER] + args, stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                                         bufsize=0, **popen)
        self._buffer = b""
        self._selector = selectors.DefaultSelector()
        self._selector.register(self.process.stdout, selectors.EVENT_READ)

    def send(self, data):
        self.process.stdin.write(data)

    def command(self, text):
        """Sends one command line and returns its reply."""
        self.send(text.encode() + b"\r\n")
        return self.reply()

    def reply(self):
        """The next line as a reply: one JSON object with one member."""
        line = self.line()
        reply = json.loads(line)
        assert isinstance(reply, dict) and len(reply) == 1, line
        return reply

    def line(self):
        while b"\n" not in self._buffer:
            self._read_more()
        line, _, self._buffer = self._buffer.partition(b"\n")
        if line.startswith(b"{"):
            assert len(line) + 1 <= REPLY_LIMIT, "reply of %d bytes" % (len(line) + 1)
        return line

    def read_exact(self, count):
        while len(self._buffer) < count:
            self._read_more()
        data, self._buffer = self._buffer[:count], self._buffer[count:]
        return data

    def rest(self):
        """Everything the worker still writes until it ends its output."""
        while self._read_more(allow_end=True):
            pass
        data, self._buffer = self._buffer, b""
        return data

    def _read_more(self, allow_end=False):
        if not self._selector.select(DEADLINE):
            raise AssertionError("the worker did not answer within %d s" % DEADLINE)
        data = os.read(self.process.stdout.fileno(), 1 << 20)
        if not data and not allow_end:
            raise AssertionError("the worker ended its output; stderr: %s"
                                 % self.process.stderr.read())
        self._buffer += data
        return bool(data)

    def greet(self):
        assert self.line() == b"HELLOZSA"
        assert self.reply() == {"VERSION": "2019.2"}
        return self

    def end(self):
        """Closes the worker's input and waits for it to end; kills it when it does not."""
        if self.process.stdin and not self.process.stdin.closed:
            try:
                self.process.stdin.close()
            except BrokenPipeError:
                pass
        try:
            return self.process.wait(DEADLINE)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError("the worker did not end when its input closed")
        finally:
            self._selector.close()
            self.process.stdout.close()
            self.process.stderr.close()


class WorkerTest(unittest.TestCase):
    """A private TMPDIR and HOME per test, removed afterwards."""

    uuid = "4f0c2a9e-1b7d-4c55-9a3e-2d8f6b1c0e77"

    def setUp(self):
        self.sandbox = tempfile.mkdtemp(prefix="zsa-worker-test-")
        self.addCleanup(shutil.rmtree, self.sandbox, True)
        self.tmpdir = os.path.join(self.sandbox, "tmp")
        self.home = os.path.join(self.sandbox, "home")
        os.mkdir(self.tmpdir)
        os.mkdir(self.home)
        self.env = dict(os.environ, TMPDIR=self.tmpdir, HOME=self.home)
        self.job_folder = os.path.join(self.tmpdir, self.uuid)

    def start(self, folder="$TMPDIR/" + uuid, log_folder=None, env=None, greet=True, **popen):
        args = ["-u", self.uuid, "-o", folder] + (["-l", log_folder] if log_folder else [])
        session = Session(args, self.env if env is None else env, **popen)
        self.addCleanup(session.end)
        return session.greet() if greet else session

    def start_job(self):
        """A worker with its per-job folder created."""
        session = self.start()
        self.assertEqual(session.command("CREATEJOB " + self.uuid), {"DONE": self.job_folder})
        return session

    def write_file(self, name, data, folder=None):
        path = os.path.join(folder or self.job_folder, name)
        with open(path, "wb") as stream:
            stream.write(data)
        return path

    def read_file(self, name, folder=None):
        with open(os.path.join(folder or self.job_folder, name), "rb") as stream:
            return stream.read()


def process_gone(pid):
    """True when the process has ended (a zombie that nobody reaps counts as ended)."""
    try:
        with open("/proc/%d/stat" % pid, "rb") as stat_file:
            return stat_file.read().rpartition(b")")[2].split()[0] in (b"Z", b"X")
    except FileNotFoundError:
        return True


def wait_until(condition, seconds=DEADLINE):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True
