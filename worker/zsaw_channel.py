"""The channel to the agent: command lines and raw file bytes in on standard input, replies out on
standard output. Nothing else may write to standard output."""
import errno
import fcntl
import os

REPLY_LIMIT = 4095  # bytes of one reply line, its line feed included
EXIT_REPLY_LIMIT = 511
COMMAND_LIMIT = 1 << 20  # a longer command line is refused
_CHUNK = 1 << 20
_PIPE_SIZE = 1 << 20  # fewer, larger reads and writes when the channel is a pipe


class WorkerEnd(BaseException):
    """Ends the worker: not a failure of one command, so no command's error handling catches it."""


class InputEnded(WorkerEnd):
    """The agent closed the worker's input: the connection is gone."""


class OutputBroken(WorkerEnd):
    """The worker's output cannot be written any more."""


class CommandTooLong(Exception):
    """A command line longer than COMMAND_LIMIT; its start is kept to answer it."""

    def __init__(self, head):
        super().__init__("the command is longer than %d bytes" % COMMAND_LIMIT)
        self.head = head


def encode_reply(keyword, value, limit=REPLY_LIMIT):
    """One reply line: a JSON object with the keyword as its only member, at most limit bytes
    unless limit is None. A text value too long for the limit is cut and ends in "..."."""
    line = _reply_line(keyword, value)
    if limit is not None and len(line) > limit and isinstance(value, str):
        keep = len(value)
        while len(line) > limit and keep > 0:
            keep = max(0, keep - (len(line) - limit) - 3)
            line = _reply_line(keyword, value[:keep] + "...")
    return line


def _reply_line(keyword, value):
    # Text from file names may carry undecodable bytes; they become "?" rather than break the reply.
    return ("{%s: %s}\n" % (json_text(keyword), json_text(value))).encode("utf-8", "replace")


# What JSON escapes in a string; other characters, non-ASCII ones too, stay as they are.
_ESCAPES = {code: "\\u%04x" % code for code in range(0x20)}
_ESCAPES.update({ord('"'): '\\"', ord("\\"): "\\\\", ord("\b"): "\\b", ord("\f"): "\\f",
                 ord("\n"): "\\n", ord("\r"): "\\r", ord("\t"): "\\t"})


def json_text(value):
    """value (text, a whole number, True, False, None, or a dict of those) as JSON text, the way
    json.dumps writes it; the worker's start does without the json module and what it imports."""
    if isinstance(value, str):
        return '"%s"' % value.translate(_ESCAPES)
    if value is None:
        return "null"
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return "%d" % value
    if isinstance(value, dict):
        return "{%s}" % ", ".join("%s: %s" % (json_text(str(key)), json_text(member))
                                  for key, member in value.items())
    raise TypeError("%r has no JSON text here" % (value,))


def _make_blocking_and_wide(fd):
    try:
        os.set_blocking(fd, True)
    except OSError:
        pass
    try:
        fcntl.fcntl(fd, getattr(fcntl, "F_SETPIPE_SZ", 1031), _PIPE_SIZE)
    except OSError:
        pass  # not a pipe, or the system's limit is lower: the default size works too


class Channel:
    """Buffered reading of the input (lines and exact byte counts share one buffer) and unbuffered
    writing of the output."""

    def __init__(self, infd=0, outfd=1):
        self.infd = infd
        self.outfd = outfd
        self.ended = False
        self._buf = bytearray()
        self._pos = 0
        self._chunk = bytearray(_CHUNK)
        self._view = memoryview(self._chunk)
        _make_blocking_and_wide(infd)
        _make_blocking_and_wide(outfd)

    # --- input ---

    def fill(self):
        """Waits for more input and buffers it; False once the input has ended."""
        if self.ended:
            return False
        n = self._read_chunk(_CHUNK)
        if n == 0:
            return False
        self._buf += self._view[:n]
        return True

    def read_line(self):
        """The next command line without its line end ("\\n", one "\\r" before it dropped), or None
        when the input has ended (an unfinished last line is dropped)."""
        scan = self._pos
        while True:
            end = self._buf.find(b"\n", scan)
            if end >= 0:
                line = bytes(self._buf[self._pos:end])
                self._consume(end + 1)
                return line[:-1] if line.endswith(b"\r") else line
            if len(self._buf) - self._pos > COMMAND_LIMIT:
                head = bytes(self._buf[self._pos:self._pos + 64])
                self._skip_line()
                raise CommandTooLong(head)
            scan = len(self._buf)
            if not self.fill():
                return None

    def transfer(self, count, sink):
        """Passes exactly count bytes of the input to sink (called with memoryviews, in order).
        Raises InputEnded when the input ends first."""
        buffered = len(self._buf) - self._pos
        if buffered:
            take = min(buffered, count)
            sink(memoryview(bytes(self._buf[self._pos:self._pos + take])))
            self._consume(self._pos + take)
            count -= take
        while count > 0:
            n = self._read_chunk(min(count, _CHUNK))
            if n == 0:
                raise InputEnded()
            sink(self._view[:n])
            count -= n

    def _read_chunk(self, size):
        try:
            n = os.readv(self.infd, [self._view[:size]])
        except OSError:
            n = 0  # an unreadable input is as good as a closed one
        if n == 0:
            self.ended = True
        return n

    def _consume(self, end):
        self._pos = end
        if self._pos == len(self._buf):
            self._buf.clear()
            self._pos = 0
        elif self._pos > _CHUNK:
            del self._buf[:self._pos]
            self._pos = 0

    def _skip_line(self):
        while True:
            end = self._buf.find(b"\n", self._pos)
            if end >= 0:
                self._consume(end + 1)
                return
            self._buf.clear()
            self._pos = 0
            if not self.fill():
                return

    # --- output ---

    def write(self, data):
        view = memoryview(data)
        while view:
            try:
                n = os.write(self.outfd, view)
            except OSError as error:
                raise OutputBroken(error.strerror)
            view = view[n:]

    def reply(self, keyword, value, limit=REPLY_LIMIT):
        self.write(encode_reply(keyword, value, limit))

    def send_file(self, fd, count):
        """Writes up to count bytes of the open file fd to the output. Returns the number sent and,
        when fewer than count, why (the file shrank, or could not be read)."""
        sent = 0
        use_sendfile = hasattr(os, "sendfile")
        while sent < count:
            want = min(count - sent, 1 << 24)
            try:
                if use_sendfile:
                    n = os.sendfile(self.outfd, fd, sent, want)
                else:
                    data = os.pread(fd, min(want, _CHUNK), sent)
                    self.write(data)
                    n = len(data)
            except OSError as error:
                if use_sendfile and sent == 0 and error.errno in (errno.EINVAL, errno.ENOSYS):
                    use_sendfile = False  # an output sendfile cannot write to
                    continue
                return sent, error.strerror
            if n == 0:
                return sent, "the file became shorter while it was sent"
            sent += n
        return sent, None

    def pad(self, count):
        """count zero bytes, to keep the stream in step after a file could not be sent whole."""
        while count > 0:
            n = min(count, _CHUNK)
            self.write(bytes(n))
            count -= n
