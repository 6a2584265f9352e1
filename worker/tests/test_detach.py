"""Detached simulations: DETACH before EXEC, the byte offsets of what was forwarded, ATTACH from
an offset by a later worker, STATUS and KILL."""
import json
import os
import signal
import zipfile

from worker_session import DEADLINE, WorkerTest, process_gone, wait_until

# Numbered lines, slowly enough that the connection can be cut in between.
NUMBERED = b"i=1; while [ $i -le %d ]; do echo line $i; i=$((i+1)); sleep %s; done; exit %d"


class DetachTest(WorkerTest):
    def start_detached(self, command):
        """A worker with its job folder, running command detached: the session and the command's
        process group."""
        session = self.start_job()
        self.assertEqual(session.command("DETACH"), {"DONE": "detached"})
        session.send(b"EXEC " + command + b"\r\n")
        group = session.reply()["PID"]
        self.addCleanup(self.end_simulation)
        return session, group

    def end_simulation(self):
        """Whatever a test left running of its simulation, supervisor included, ends."""
        state = self.run_state()
        if state is None:
            return
        for pid, kill in ((state["group"], os.killpg), (state["supervisor"], os.kill)):
            try:
                kill(pid, signal.SIGKILL)
            except OSError:
                pass
            wait_until(lambda: process_gone(pid))

    def run_state(self):
        try:
            return json.loads(self.read_file(self.uuid + ".run"))
        except FileNotFoundError:
            return None

    def follow(self, session, stop_after=None):
        """Reads a stream to its DONE (or, with stop_after, until that many lines came and their
        offset was told): the lines, the last offset told, and the exit code (None when stopped)."""
        lines, at = [], None
        while True:
            line = session.line()
            if line.startswith(b'{"AT": '):
                at = json.loads(line)["AT"]
                if stop_after is not None and len(lines) >= stop_after:
                    return lines, at, None
            elif line.startswith(b'{"DONE": '):
                return lines, at, json.loads(line)["DONE"]
            else:
                self.assertFalse(line.startswith(b"{"), line)
                lines.append(line)

    def exit_file(self):
        return self.read_file(self.uuid + ".exit")

    def test_output_offsets_and_exit_code(self):
        session, group = self.start_detached(b"echo one; echo '{\"DONE\": 0}'; printf tail; exit 4")
        lines, at, code = self.follow(session)
        self.assertEqual(lines, [b"one", b'> {"DONE": 0}', b"tail"])
        self.assertEqual(code, 4)
        log = self.read_file(self.uuid + ".log")
        self.assertEqual(log, b'one\n{"DONE": 0}\ntail')
        self.assertEqual(at, len(log))
        self.assertEqual(self.exit_file(), b"4\n")
        self.assertEqual(session.command("STATUS " + self.uuid), {"VALUE": "ended 4"})

    def test_the_command_runs_in_a_session_apart_from_the_worker(self):
        session, group = self.start_detached(
            b'read -r _ _ _ _ pgrp sid _ < /proc/$$/stat; echo "$pgrp $sid $(pwd)"')
        lines, _, code = self.follow(session)
        pgrp, sid, folder = lines[0].decode().split(" ", 2)
        self.assertEqual(int(pgrp), group)
        self.assertNotIn(int(sid), (group, os.getsid(session.process.pid)))
        self.assertEqual(folder, self.job_folder)

    def test_the_simulation_goes_on_and_a_later_worker_takes_up_from_the_offset(self):
        session, group = self.start_detached(NUMBERED % (12, b"0.3", 0))
        first, at, _ = self.follow(session, stop_after=3)
        session.process.kill()  # the connection is cut without a word
        session.process.wait(DEADLINE)
        self.assertFalse(process_gone(group), "the simulation ended with the connection")

        later = self.start_job()
        self.assertEqual(later.command("STATUS " + self.uuid), {"VALUE": "running"})
        later.send(b"ATTACH %s %d\r\n" % (self.uuid.encode(), at))
        self.assertEqual(later.reply(), {"PID": group})
        rest, end, code = self.follow(later)
        self.assertEqual(first + rest, [b"line %d" % n for n in range(1, 13)])
        self.assertEqual(code, 0)
        self.assertEqual(end, len(self.read_file(self.uuid + ".log")))

    def test_attach_after_the_end_gives_the_rest_at_once(self):
        session, _ = self.start_detached(NUMBERED % (3, b"0", 7))
        session.end()
        self.assertTrue(wait_until(lambda: os.path.exists(os.path.join(
            self.job_folder, self.uuid + ".exit"))))
        later = self.start_job()
        later.send(b"ATTACH %s 7\r\n" % self.uuid.encode())
        later.reply()
        self.assertEqual(self.follow(later), ([b"line 2", b"line 3"], 21, 7))

    def test_attach_between_a_carriage_return_and_its_line_feed_gives_no_empty_line(self):
        session, _ = self.start_detached(b"printf 'a\\r\\nb\\n'")
        session.end()
        self.assertTrue(wait_until(lambda: os.path.exists(os.path.join(
            self.job_folder, self.uuid + ".exit"))))
        later = self.start_job()
        later.send(b"ATTACH %s 2\r\n" % self.uuid.encode())
        later.reply()
        self.assertEqual(self.follow(later), ([b"b"], 5, 0))

    def test_kill_ends_the_whole_group(self):
        session, group = self.start_detached(b"sleep 300 & echo $!; sleep 300")
        background = int(session.line())
        later = self.start_job()
        self.assertEqual(later.command("KILL " + self.uuid), {"DONE": "ended"})
        for pid in (group, background):
            self.assertTrue(wait_until(lambda: process_gone(pid)), "process %d still runs" % pid)
        self.assertEqual(self.follow(session)[2], 128 + signal.SIGTERM)
        self.assertEqual(later.command("KILL " + self.uuid), {"DONE": "not running"})

    def test_a_simulation_gone_without_an_exit_code(self):
        session, group = self.start_detached(b"sleep 300")
        state = self.run_state()
        os.kill(state["supervisor"], signal.SIGKILL)
        os.killpg(group, signal.SIGKILL)
        self.assertEqual(session.line(), b'{"EXCEPTION": "the simulation ended without an exit code"}')
        self.assertEqual(session.command("STATUS " + self.uuid), {"VALUE": "gone"})

    def test_refusals(self):
        session = self.start_job()
        self.write_file(self.uuid + ".log", b"short\n")
        cases = (("STATUS " + self.uuid, "ERROR", "no simulation of this job was started"),
                 ("ATTACH " + self.uuid + " 0", "EXCEPTION", "no simulation of this job"),
                 ("ATTACH other-job 0", "EXCEPTION", "this worker serves the job"),
                 ("ATTACH " + self.uuid, "EXCEPTION", "ATTACH needs the job uuid and a byte"),
                 ("KILL other-job", "ERROR", "this worker serves the job"))
        for command, keyword, text in cases:
            with self.subTest(command=command):
                reply = session.command(command)
                self.assertIn(text, reply[keyword])
        started, _ = self.start_detached(b"true")
        self.follow(started)
        started.send(b"ATTACH %s 999\r\n" % self.uuid.encode())
        started.reply()
        self.assertIn("shorter than the offset 999", started.reply()["EXCEPTION"])

    def test_the_records_go_once_the_agent_has_the_end(self):
        session, _ = self.start_detached(b"true")
        self.follow(session)
        records = [os.path.join(self.job_folder, self.uuid + suffix) for suffix in (".run", ".exit")]
        session.command("STATUS " + self.uuid)  # a question about the run keeps them
        self.assertTrue(all(os.path.exists(path) for path in records))
        session.command("ZIPDIR *.*")
        self.assertFalse(any(os.path.exists(path) for path in records))
        with zipfile.ZipFile(os.path.join(self.job_folder, self.uuid + ".zip")) as archive:
            self.assertEqual(archive.namelist(), [self.uuid + ".log"])

    def test_detach_applies_to_the_next_exec_only(self):
        session, _ = self.start_detached(b"true")
        self.follow(session)
        session.send(b"EXEC echo attached\r\n")
        session.reply()
        self.assertEqual(session.line(), b"attached")
        self.assertEqual(session.reply(), {"DONE": 0})
