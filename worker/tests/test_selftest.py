"""--test: the report on the worker's host."""
import os
import socket
import subprocess

from worker_session import WORKER, WorkerTest


class SelfTestTest(WorkerTest):
    def self_test(self, tmpdir, commands=()):
        # Started by its path, as the agent and ssh start it: the script must be executable.
        result = subprocess.run([WORKER, "--test"] + list(commands),
                                env=dict(self.env, TMPDIR=tmpdir),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.decode()

    def test_report_describes_the_host(self):
        report = self.self_test(self.tmpdir)
        for expected in ("Python: 3.",
                         "host: %s" % socket.gethostname(),
                         "TMPDIR: %s, writable" % self.tmpdir,
                         "free disk space in TMPDIR: ",
                         "simulator korcmd: ",
                         "simulator ngspice: ",
                         "limit open files: "):
            with self.subTest(expected=expected):
                self.assertIn(expected, report)
        self.assertEqual(os.listdir(self.tmpdir), [])

    def test_report_names_a_temporary_folder_that_cannot_be_written(self):
        missing = os.path.join(self.sandbox, "missing")
        self.assertIn("TMPDIR: %s, NOT writable: No such file or directory" % missing,
                      self.self_test(missing))

    def test_report_checks_the_commands_it_is_given(self):
        program = os.path.join(self.sandbox, "my sim")
        with open(program, "w") as stream:
            stream.write("#!/bin/sh\n")
        os.chmod(program, 0o755)
        report = self.self_test(self.tmpdir, ["sh -c true", "'%s' -b" % program,
                                              "no_such_simulator_zsa -x", "/nowhere/sim"])
        for expected in ("simulator command sh -c true: /",
                         "simulator command '%s' -b: %s\n" % (program, program),
                         "simulator command no_such_simulator_zsa -x: no_such_simulator_zsa not "
                         "found on PATH",
                         "simulator command /nowhere/sim: /nowhere/sim is no program that can run"):
            with self.subTest(expected=expected):
                self.assertIn(expected, report)
        self.assertNotIn("simulator korcmd", report)
