"""CREATEJOB and CLEANUP: which folder the job works in, and which folder may be removed."""
import os
import unittest

from worker_session import WorkerTest


class JobFolderTest(WorkerTest):
    def test_per_job_folder_is_private(self):
        # -o names the per-job folder itself, or the folder it is made in.
        for folder in ("$TMPDIR/" + WorkerTest.uuid, "${TMPDIR}"):
            with self.subTest(folder=folder):
                session = self.start(folder=folder)
                self.assertEqual(session.command("CREATEJOB " + self.uuid),
                                 {"DONE": self.job_folder})
                self.assertEqual(os.stat(self.job_folder).st_mode & 0o777, 0o700)
                self.assertEqual(session.command("CLEANUP"), {"DONE": self.job_folder})
                self.assertFalse(os.path.exists(self.job_folder))
                self.assertTrue(os.path.isdir(self.tmpdir))
                session.end()

    def test_existing_own_per_job_folder_is_taken(self):
        os.mkdir(self.job_folder, 0o755)
        self.write_file("kept", b"x")
        session = self.start()
        self.assertEqual(session.command("CREATEJOB " + self.uuid), {"DONE": self.job_folder})
        self.assertEqual(os.stat(self.job_folder).st_mode & 0o777, 0o700)
        self.assertEqual(self.read_file("kept"), b"x")

    def test_per_job_folder_that_is_not_a_folder_of_this_user_is_refused(self):
        elsewhere = os.path.join(self.sandbox, "elsewhere")
        os.mkdir(elsewhere)
        for setup, text in (
                (lambda: os.symlink(elsewhere, self.job_folder), "exists and is a link"),
                (lambda: self.write_file(self.job_folder, b""), "exists and is not a folder")):
            with self.subTest(text=text):
                setup()
                session = self.start()
                self.assertEqual(session.command("CREATEJOB " + self.uuid),
                                 {"ERROR": "the job folder %s %s" % (self.job_folder, text)})
                self.assertEqual(session.command("CLEANUP")["ERROR"],
                                 "there is no job folder to remove: CREATEJOB has not been sent")
                session.end()
                os.unlink(self.job_folder)
        self.assertTrue(os.path.isdir(elsewhere))

    @unittest.skipUnless(os.geteuid() == 0, "needs root to give a folder to another user")
    def test_per_job_folder_of_another_user_is_refused(self):
        os.mkdir(self.job_folder)
        os.chown(self.job_folder, 65534, 65534)
        session = self.start()
        self.assertEqual(session.command("CREATEJOB " + self.uuid),
                         {"ERROR": "the job folder %s exists and belongs to another user"
                                   % self.job_folder})

    def test_folder_without_uuid_is_created_and_kept(self):
        folder = os.path.join(self.tmpdir, "sims", "design 1")
        session = self.start(folder="$TMPDIR/sims/design 1")
        self.assertEqual(session.command("CREATEJOB"), {"DONE": folder})
        for created in (folder, os.path.dirname(folder)):
            self.assertEqual(os.stat(created).st_mode & 0o777, 0o700)
        self.assertEqual(session.command("CLEANUP"),
                         {"ERROR": "the job folder %s was not made for this job alone, so it is "
                                   "kept" % folder})
        self.assertTrue(os.path.isdir(folder))

    def test_refused_job_folders(self):
        for folder, command, text in (
                ("$ZSA_UNSET_NAME/x", "CREATEJOB",
                 'the job folder "$ZSA_UNSET_NAME/x" uses the variable ZSA_UNSET_NAME, which is '
                 "not set on this host"),
                ("$TMPDIR", "CREATEJOB ../x", '"../x" cannot name a job folder'),
                ("$TMPDIR", "CREATEJOB ..", '".." cannot name a job folder')):
            with self.subTest(command=command, folder=folder):
                session = self.start(folder=folder)
                self.assertEqual(session.command(command), {"ERROR": text})
                session.end()
        self.assertEqual(os.listdir(self.tmpdir), ["zsa_worker_%s.log" % self.uuid])

    def test_commands_need_a_job_folder(self):
        session = self.start()
        for command in ("PUT a 1", "GET a", "RM a", "UNZIP a.zip", "ZIPDIR *.*"):
            with self.subTest(command=command):
                self.assertEqual(session.command(command),
                                 {"ERROR": "there is no job folder yet: CREATEJOB comes first"})
        self.assertEqual(session.command("EXEC true"),
                         {"EXCEPTION": "there is no job folder yet: CREATEJOB comes first"})

    def test_cleanup_removes_the_folder_with_its_content(self):
        session = self.start_job()
        os.makedirs(os.path.join(self.job_folder, "sub", "deeper"))
        self.write_file("sub/deeper/result.wdb", b"data")
        # Links inside go, never what they point at.
        outside = os.path.join(self.sandbox, "outside")
        os.mkdir(outside)
        with open(os.path.join(outside, "kept"), "wb") as kept:
            kept.write(b"kept")
        os.symlink(outside, os.path.join(self.job_folder, "sub", "folder-link"))
        os.symlink(os.path.join(outside, "kept"), os.path.join(self.job_folder, "file-link"))
        self.assertEqual(session.command("CLEANUP"), {"DONE": self.job_folder})
        self.assertFalse(os.path.exists(self.job_folder))
        self.assertEqual(os.listdir(outside), ["kept"])
        self.assertEqual(session.command("GET result.wdb"),
                         {"ERROR": "there is no job folder yet: CREATEJOB comes first"})
