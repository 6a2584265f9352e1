"""The worker's greeting, command framing, ENV, EXPANDVARS, EXIT and the end of its input."""
import os
import subprocess
import sys

from worker_session import WORKER, WorkerTest


class ProtocolTest(WorkerTest):
    def test_greets_with_marker_and_version_only(self):
        session = self.start(greet=False)
        self.assertEqual(session.line(), b"HELLOZSA")
        self.assertEqual(session.line(), b'{"VERSION": "2019.2"}')
        session.process.stdin.close()
        self.assertEqual(session.rest(), b"")

    def test_exit_says_bye_and_ends(self):
        session = self.start()
        session.send(b"EXIT\r\n")
        self.assertEqual(session.line(), b'{"EXIT": "bye"}')
        self.assertEqual(session.rest(), b"")
        self.assertEqual(session.process.wait(10), 0)

    def test_line_ends(self):
        for ending in (b"\n", b"\r\n"):
            with self.subTest(ending=ending):
                session = self.start()
                session.send(b"ENV A b" + ending)
                self.assertEqual(session.reply(), {"DONE": "A"})
                session.end()

    def test_failed_command_is_answered_and_the_worker_carries_on(self):
        session = self.start()
        for command, text in (("BOGUS x", "unknown command BOGUS"),
                              ("ENV", 'ENV needs a variable name without "="'),
                              ("ENV A=B c", 'ENV needs a variable name without "="'),
                              ("GET x", "there is no job folder yet: CREATEJOB comes first")):
            with self.subTest(command=command):
                reply = session.command(command)
                self.assertEqual(list(reply), ["ERROR"])
                self.assertIn(text, reply["ERROR"])
        self.assertEqual(session.command("ENV A b"), {"DONE": "A"})

    def test_blank_lines_are_no_commands(self):
        session = self.start()
        session.send(b"\r\n\n  \n")
        self.assertEqual(session.command("ENV A b"), {"DONE": "A"})

    def test_expandvars_expands_without_a_shell(self):
        session = self.start()
        for text, expected in (("$TMPDIR/job", self.tmpdir + "/job"),
                               ("${HOME}x", self.home + "x"),
                               ("$ZSA_UNSET_NAME/y", "$ZSA_UNSET_NAME/y"),
                               ("a $ b$", "a $ b$"),
                               ("$(echo hi) `id`", "$(echo hi) `id`"),
                               ("Grüße $HOME", "Grüße " + self.home),
                               ("", "")):
            with self.subTest(text=text):
                self.assertEqual(session.command("EXPANDVARS " + text), {"VALUE": expected})

    def test_expandvars_uses_pythons_temporary_folder_without_tmpdir(self):
        env = {key: value for key, value in self.env.items() if key != "TMPDIR"}
        expected = subprocess.run(
            [sys.executable, "-c", "import tempfile; print(tempfile.gettempdir())"], env=env,
            stdout=subprocess.PIPE, check=True).stdout.decode().strip()
        session = self.start(log_folder=self.sandbox, env=env)
        self.assertEqual(session.command("EXPANDVARS $TMPDIR/x"), {"VALUE": expected + "/x"})

    def test_long_replies_stay_within_the_limit(self):
        self.env["ZSA_LONG"] = "x" * 5000
        session = self.start_job()
        reply = session.command("EXPANDVARS $ZSA_LONG")  # the session checks every reply's size
        self.assertIn("longer than a reply can carry", reply["ERROR"])
        reply = session.command("RM " + "y" * 5000)
        self.assertTrue(reply["ERROR"].endswith("..."))

    def test_usage_errors_go_to_standard_error(self):
        for args in ([], ["-u", "x"], ["-o", "/tmp"], ["-u", "a/b", "-o", "/tmp"], ["-x"]):
            with self.subTest(args=args):
                result = subprocess.run([sys.executable, WORKER] + args, env=self.env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                self.assertIn(b"usage: zsa_worker.py -u UUID -o FOLDER", result.stderr)

    def test_failures_are_repeated_as_print_lines_when_the_input_ends(self):
        session = self.start_job()
        self.assertIn("ERROR", session.command("PUT ../b 3"))
        session.process.stdin.close()
        lines = session.rest().splitlines()
        self.assertEqual(lines[0], b'PRINT PUT failed: "../b" is not a path inside the job folder: '
                                   b'files are sent by name or by a relative path without "." and '
                                   b'".." parts')
        self.assertTrue(lines[1].startswith(b"PRINT the worker's log is "))
        self.assertEqual(session.process.wait(10), 0)

    def test_worker_log_is_private_and_never_written_through_a_link(self):
        logs = os.path.join(self.sandbox, "logs")
        session = self.start(log_folder="${TMPDIR}/../logs")
        session.command("ENV A b")
        session.end()
        log = os.path.join(logs, "zsa_worker_%s.log" % self.uuid)
        self.assertEqual(os.stat(log).st_mode & 0o777, 0o600)

        os.unlink(log)
        victim = self.write_file("victim", b"untouched", folder=self.sandbox)
        os.symlink(victim, log)
        session = self.start(log_folder=logs)  # still greets: the log is for diagnosis only
        session.command("ENV A b")
        session.end()
        self.assertEqual(self.read_file("victim", folder=self.sandbox), b"untouched")
