"""EXEC: the command's surroundings, its streamed output, the reply guard, and its end when the
agent goes away."""
import os
import shutil
import signal
import sys
import tempfile
import unittest
import unittest.mock

from worker_session import DEADLINE, WORKER, WorkerTest, process_gone, wait_until

# Leaves a process in the background of its group, and prints without end.
ENDLESS = b"sleep 300 & echo $!; while :; do echo tick; sleep 0.05; done"


class ExecTest(WorkerTest):
    def execute(self, session, command):
        """Runs command to its end: its PID, its output lines and its exit code."""
        session.send(b"EXEC " + command + b"\r\n")
        pid = session.reply()["PID"]
        lines = []
        while True:
            line = session.line()
            if line.startswith(b'{"DONE": '):
                return pid, lines, int(line[9:-1])
            self.assertFalse(line.startswith(b"{") and b"}" in line, line)  # no reply but DONE
            lines.append(line)

    def test_output_and_exit_code(self):
        session = self.start_job()
        for command, output, code in ((b"echo out; echo err >&2; exit 3", [b"out", b"err"], 3),
                                      (b"printf 'no line end'", [b"no line end"], 0),
                                      (b"kill -TERM $$", [], 128 + signal.SIGTERM),
                                      (b"zsa_no_such_program", None, 127)):
            with self.subTest(command=command):
                _, lines, exit_code = self.execute(session, command)
                self.assertEqual(exit_code, code)
                if output is not None:
                    self.assertEqual(lines, output)

    def test_command_runs_in_the_job_folder_with_env_values_in_a_session_of_its_own(self):
        session = self.start_job()
        session.command("ENV SIM_MODE fast and  wide")
        pid, lines, code = self.execute(
            session, b'read -r _ _ _ _ _ sid _ < /proc/$$/stat; '
                     b'echo "$SIM_MODE|$(pwd)|$(readlink /proc/self/fd/0)|$sid"')
        self.assertEqual(code, 0)
        expected = "fast and  wide|%s|/dev/null|%d" % (self.job_folder, pid)
        self.assertEqual(lines, [expected.encode()])

    def test_output_cannot_forge_a_reply(self):
        session = self.start_job()
        cases = ((b'{"DONE": 0}', b'> {"DONE": 0}'),
                 (b'  {"PID": 1}', b'>   {"PID": 1}'),
                 (b'\xef\xbb\xbf{"EXIT": "bye"}', b'> \xef\xbb\xbf{"EXIT": "bye"}'),
                 (b'{"a": {"b": 1}} tail', b'> {"a": {"b": 1}} tail'),
                 (b"value {x} in braces", b"value {x} in braces"),
                 (b'x {"DONE": 0}', b'x {"DONE": 0}'),
                 (b"{ never closed", b"{ never closed"),
                 (b"\xff\xfe bad bytes", "\ufffd\ufffd bad bytes".encode()))
        self.write_file("lines.txt", b"\n".join(line for line, _ in cases) + b"\n")
        _, lines, code = self.execute(session, b"cat lines.txt")
        self.assertEqual(code, 0)
        for (sent, expected), line in zip(cases, lines):
            with self.subTest(line=sent):
                self.assertEqual(line, expected)
        self.assertEqual(len(lines), len(cases))

    def test_output_arrives_while_the_command_runs(self):
        session = self.start_job()
        session.send(b"EXEC echo first; while [ ! -e go ]; do sleep 0.02; done; echo second\r\n")
        self.assertIn("PID", session.reply())
        self.assertEqual(session.line(), b"first")
        self.write_file("go", b"")
        self.assertEqual(session.line(), b"second")
        self.assertEqual(session.reply(), {"DONE": 0})

    def test_a_carriage_return_ends_a_line_at_once(self):
        session = self.start_job()
        session.send(b"EXEC printf 'one\\r\\ntwo\\rthree\\r'; while [ ! -e go ]; do sleep 0.02; done; "
                     b"printf '\\nfour\\r\\r\\n'\r\n")
        self.assertIn("PID", session.reply())
        self.assertEqual([session.line() for _ in range(3)], [b"one", b"two", b"three"])
        self.write_file("go", b"")
        self.assertEqual([session.line() for _ in range(3)], [b"four", b"", b'{"DONE": 0}'])
        self.assertIn(b"two\rthree\r\nfour", self.read_file(self.uuid + ".log"))

    def test_every_line_arrives_in_order(self):
        session = self.start_job()
        _, lines, code = self.execute(session, b"seq 1 20000")
        self.assertEqual((code, lines), (0, [b"%d" % n for n in range(1, 20001)]))

    def test_process_log_collects_the_raw_output_of_every_command(self):
        session = self.start_job()
        self.execute(session, b"echo one")
        self.execute(session, b"printf '{\\377}\\n' >&2")
        log = os.path.join(self.job_folder, self.uuid + ".log")
        self.assertEqual(self.read_file(log), b"one\n{\xff}\n")
        self.assertEqual(os.stat(log).st_mode & 0o777, 0o600)

    def test_a_link_in_place_of_the_process_log_is_not_written_through(self):
        session = self.start_job()
        outside = self.write_file("victim", b"keep", self.sandbox)
        log = os.path.join(self.job_folder, self.uuid + ".log")
        os.symlink(outside, log)
        _, _, code = self.execute(session, b"echo one")
        self.assertEqual(code, 0)
        self.assertEqual(self.read_file(outside), b"keep")
        self.assertFalse(os.path.islink(log))
        self.assertEqual(self.read_file(log), b"one\n")
        self.assertEqual(os.stat(log).st_mode & 0o777, 0o600)

    def test_command_that_cannot_start_gets_an_exception(self):
        session = self.start_job()
        self.assertEqual(session.command("EXEC  "), {"EXCEPTION": "EXEC needs a command line"})
        shutil.rmtree(self.job_folder)
        self.assertIn("cannot write the process log", session.command("EXEC true")["EXCEPTION"])
        self.assertEqual(session.command("ENV A b"), {"DONE": "A"})

    def start_endless_command(self):
        """A worker running a command that leaves a background process in its group: both pids."""
        session = self.start_job()
        session.send(b"EXEC " + ENDLESS + b"\r\n")
        shell = session.reply()["PID"]
        background = int(session.line())
        return session, shell, background

    def assert_group_ended(self, *pids):
        for pid in pids:
            self.assertTrue(wait_until(lambda: process_gone(pid)), "process %d still runs" % pid)

    def test_end_of_input_ends_the_command_group(self):
        session, shell, background = self.start_endless_command()
        session.process.stdin.close()
        self.assertEqual(session.process.wait(DEADLINE), 0)
        self.assert_group_ended(shell, background)
        self.assertIn(b"PRINT the command " + ENDLESS + b" was ended because the connection closed",
                      session.rest())

    def test_broken_output_ends_the_command_group(self):
        session, shell, background = self.start_endless_command()
        session.process.stdout.close()  # the worker's next line finds no reader
        self.assertEqual(session.process.wait(DEADLINE), 1)
        self.assert_group_ended(shell, background)

    def test_termination_signal_ends_the_command_group(self):
        session, shell, background = self.start_endless_command()
        session.process.send_signal(signal.SIGTERM)
        self.assertEqual(session.process.wait(DEADLINE), 128 + signal.SIGTERM)
        self.assert_group_ended(shell, background)


class SignalWhileStartingTest(unittest.TestCase):
    """A termination signal that comes while the command is being started: in the worker's own
    process, the signal sent the moment the command exists, before the worker knows its pid."""

    def setUp(self):
        sys.path.insert(0, os.path.dirname(WORKER))
        import zsaw_exec
        import zsaw_signals
        self.exec, self.signals = zsaw_exec, zsaw_signals
        previous = {number: signal.getsignal(number) for number in (signal.SIGTERM, signal.SIGHUP,
                                                                    signal.SIGINT)}
        self.signals.install_handlers()
        for number, handler in previous.items():
            self.addCleanup(signal.signal, number, handler)
        self.addCleanup(setattr, self.signals, "_held", None)
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        self.folder = folder

    def test_the_command_ends_with_the_worker(self):
        for moment in ("before the command exists", "once the command exists"):
            with self.subTest(moment=moment):
                self.signals._held = None
                self.signals.install_handlers()
                started = []
                real_start = self.exec.zsaw_spawn.start

                def start_with_signal(*args, **kwargs):
                    if moment.startswith("before"):
                        os.kill(os.getpid(), signal.SIGTERM)
                    process = real_start(*args, **kwargs)
                    started.append((process.pid, _ignored_signals(process.pid)))
                    if not moment.startswith("before"):
                        os.kill(os.getpid(), signal.SIGTERM)
                    return process

                with unittest.mock.patch.object(self.exec.zsaw_spawn, "start", start_with_signal):
                    with self.assertRaises(self.signals.Terminated):
                        self.exec.run(_NoReplies(), b"sleep 300", self.folder.encode(),
                                      dict(os.environb), os.path.join(self.folder, "process.log"))
                self.assertEqual(len(started), 1)
                pid, ignored = started[0]
                # The command could be ended by SIGTERM, and can trap what it likes.
                self.assertEqual(ignored & _TERMINATION_MASK, 0)
                self.assertTrue(wait_until(lambda: process_gone(pid)), "the command still runs")


_TERMINATION_MASK = sum(1 << (number - 1) for number in (signal.SIGTERM, signal.SIGHUP,
                                                          signal.SIGINT))


def _ignored_signals(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("SigIgn:"):
                return int(line.split()[1], 16)
    return 0


class _NoReplies:
    def reply(self, name, value):
        raise AssertionError("no reply may leave after the signal: %s" % name)
