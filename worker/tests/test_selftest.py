"""--test: the report on the worker's host."""
import os
import socket
import subprocess

from worker_session import WORKER, WorkerTest


class SelfTestTest(WorkerTest):
    def self_test(self, tmpdir):
        # Started by its path, as the agent and ssh start it: the script must be executable.
        result = subprocess.run([WORKER, "--test"], env=dict(self.env, TMPDIR=tmpdir),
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
