"""PUT, GET, RM, UNZIP and ZIPDIR: bytes kept exactly, and every name kept inside the job folder."""
import io
import json
import os
import resource
import zipfile

from worker_session import WorkerTest


class FilesTest(WorkerTest):
    def put(self, session, name, data):
        session.send(("PUT %s %d\r\n" % (name, len(data))).encode())
        self.assertEqual(session.reply(), {"CONTINUE": name})
        session.send(data)
        return session.reply()

    def get(self, session, name):
        session.send(("GET %s\r\n" % name).encode())
        size = int(session.line())
        data = session.read_exact(size)
        self.assertEqual(session.reply(), {"DONE": size})
        return data

    def mode(self, name):
        return os.stat(os.path.join(self.job_folder, name)).st_mode & 0o777

    def assert_in_step(self, session):
        """The worker still reads commands where they start."""
        self.assertEqual(session.command("ENV IN_STEP yes"), {"DONE": "IN_STEP"})

    def test_files_travel_byte_identical_both_ways(self):
        session = self.start_job()
        for name, data in (("results.bin", os.urandom(5 << 20)),
                           ("my netlist.cir", b"* deck\r\n.end\n"),
                           ("Grüße ñ 名前.sp", "Grüße".encode()),
                           ("empty.cir", b"")):
            with self.subTest(name=name):
                self.assertEqual(self.put(session, name, data), {"DONE": name})
                self.assertEqual(self.read_file(name), data)
                self.assertEqual(self.mode(name), 0o600)
                self.assertEqual(self.get(session, name), data)
        self.assertEqual(sorted(os.listdir(self.job_folder)),
                         ["Grüße ñ 名前.sp", "empty.cir", "my netlist.cir", "results.bin"])

    def test_put_replaces_a_file_and_a_link_itself(self):
        session = self.start_job()
        outside = self.write_file("outside", b"untouched", folder=self.sandbox)
        self.write_file("deck.cir", b"old")
        os.symlink(outside, os.path.join(self.job_folder, "link.cir"))
        for name in ("deck.cir", "link.cir"):
            with self.subTest(name=name):
                self.assertEqual(self.put(session, name, b"new"), {"DONE": name})
                self.assertFalse(os.path.islink(os.path.join(self.job_folder, name)))
                self.assertEqual(self.read_file(name), b"new")
        self.assertEqual(self.read_file("outside", folder=self.sandbox), b"untouched")

    def test_refused_puts_read_no_data(self):
        session = self.start_job()
        os.mkdir(os.path.join(self.job_folder, "sub"))
        os.symlink(self.tmpdir, os.path.join(self.job_folder, "out"))
        self.write_file("plain", b"")
        outside = '" is not a path inside the job folder'
        for argument, text in (("../x 3", '"../x' + outside),
                               ("/etc/x 3", '"/etc/x' + outside),
                               ("a/../../x 3", '"a/../../x' + outside),
                               ("a//b 3", '"a//b' + outside),
                               ("./x 3", '"./x' + outside),
                               ("a/ 3", '"a/' + outside),
                               (" 3", "no file name was given"),
                               (".. 3", '"..' + outside),
                               ("out/x 3", '"out" is in the way and is not a folder'),
                               ("plain/x 3", '"plain" is in the way and is not a folder'),
                               ("x", "PUT needs a file name and a size in bytes"),
                               ("x -1", "PUT needs a file name and a size in bytes"),
                               ("x 1e3", "PUT needs a file name and a size in bytes"),
                               ("sub 3", '"sub" is a folder in the job folder')):
            with self.subTest(argument=argument):
                reply = session.command("PUT " + argument)
                self.assertEqual(list(reply), ["ERROR"])
                self.assertIn(text, reply["ERROR"])
                self.assert_in_step(session)
        self.assertEqual(sorted(os.listdir(self.job_folder)), ["out", "plain", "sub"])
        self.assertFalse(os.path.exists(os.path.join(self.tmpdir, "x")))

    def test_put_of_a_relative_path_makes_its_folders_inside_the_job_folder(self):
        session = self.start_job()
        os.mkdir(os.path.join(self.job_folder, "models"))
        for name, data in (("models/a.lib", b".model a"),
                           ("zsa_up/zsa_up/lib/b.inc", b"* b"),
                           ("Grüße/c d.inc", b"* c")):
            with self.subTest(name=name):
                self.assertEqual(self.put(session, name, data), {"DONE": name})
                self.assertEqual(self.read_file(name), data)
                self.assertEqual(self.mode(name), 0o600)
        self.assertEqual(self.mode("zsa_up/zsa_up"), 0o700)
        self.assertEqual(sorted(os.listdir(self.job_folder)), ["Grüße", "models", "zsa_up"])

    def test_put_that_cannot_be_written_still_reads_all_data(self):
        one_mib = 1 << 20
        session = self.start(
            preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (one_mib, one_mib)))
        session.command("CREATEJOB " + self.uuid)
        reply = self.put(session, "big.bin", bytes(2 * one_mib))
        self.assertEqual(reply, {"ERROR": '"big.bin" could not be written in the job folder: '
                                          "File too large"})
        self.assert_in_step(session)
        self.assertEqual(os.listdir(self.job_folder), [])

    def test_refused_gets_answer_one_line_without_a_leading_digit(self):
        session = self.start_job()
        self.write_file("outside.txt", b"secret", folder=self.tmpdir)
        os.mkdir(os.path.join(self.job_folder, "sub"))
        os.symlink(os.path.join(self.tmpdir, "outside.txt"), os.path.join(self.job_folder, "link"))
        for name, text in (("../outside.txt", "lies outside the job folder"),
                           ("/etc/passwd", "lies outside the job folder"),
                           ("link", "outside the job folder %s (through a link)" % self.job_folder),
                           ("missing.txt", 'there is no file "missing.txt" in the job folder'),
                           ("sub", '"sub" is a folder, not a file')):
            with self.subTest(name=name):
                session.send(("GET %s\r\n" % name).encode())
                line = session.line()
                self.assertFalse(line[:1].isdigit())
                self.assertIn(text, json.loads(line)["ERROR"])
                self.assert_in_step(session)

    def test_get_of_a_file_inside_a_subfolder(self):
        session = self.start_job()
        os.mkdir(os.path.join(self.job_folder, "sub"))
        self.write_file("sub/wave.out", b"waves")
        self.assertEqual(self.get(session, "sub/wave.out"), b"waves")

    def test_rm_removes_files_inside_the_job_folder_only(self):
        session = self.start_job()
        outside = self.write_file("outside.txt", b"kept", folder=self.tmpdir)
        self.write_file("result.zip", b"zip")
        os.symlink(outside, os.path.join(self.job_folder, "link"))
        os.mkdir(os.path.join(self.job_folder, "sub"))
        outside_text = '"%s" lies outside the job folder ' + self.job_folder
        for name, reply in (
                ("result.zip", {"DONE": "result.zip"}),
                ("link", {"DONE": "link"}),
                ("../outside.txt", {"ERROR": outside_text % "../outside.txt"}),
                (outside, {"ERROR": outside_text % outside}),
                ("result.zip", {"ERROR": 'there is no file "result.zip" in the job folder '
                                         + self.job_folder}),
                ("sub", {"ERROR": '"sub" is a folder; RM removes files only'})):
            with self.subTest(name=name):
                self.assertEqual(session.command("RM " + name), reply)
        self.assertEqual(os.listdir(self.job_folder), ["sub"])
        self.assertEqual(self.read_file("outside.txt", folder=self.tmpdir), b"kept")

    def test_unzip_unpacks_into_the_job_folder(self):
        session = self.start_job()
        self.write_file("package.zip", zip_bytes((("deck.cir", b"* deck", 0o644),
                                                  ("models/", b"", 0o755),
                                                  ("models/nmos.mod", b".model", 0o644),
                                                  ("run.sh", b"#!/bin/sh", 0o755))))
        self.assertEqual(session.command("UNZIP package.zip"), {"DONE": "package.zip"})
        self.assertEqual(self.read_file("deck.cir"), b"* deck")
        self.assertEqual(self.read_file("models/nmos.mod"), b".model")
        for name, mode in (("deck.cir", 0o600), ("run.sh", 0o700), ("models", 0o700)):
            self.assertEqual(self.mode(name), mode)

    def test_unzip_refuses_an_archive_with_an_entry_outside(self):
        session = self.start_job()
        for entry in ("../evil.txt", "/abs.txt", "ok/../../evil", "..\\evil.txt", "C:/evil.txt"):
            with self.subTest(entry=entry):
                entries = (("good.txt", b"good", 0o644), (entry, b"evil", 0o644))
                self.write_file("bad.zip", zip_bytes(entries))
                self.assertEqual(session.command("UNZIP bad.zip"),
                                 {"ERROR": 'the archive "bad.zip" holds the entry "%s", which '
                                           "would land outside the job folder; nothing was "
                                           "unpacked" % entry})
                self.assertEqual(os.listdir(self.job_folder), ["bad.zip"])
        self.assertEqual(sorted(os.listdir(self.tmpdir)),
                         sorted([self.uuid, "zsa_worker_%s.log" % self.uuid]))

    def test_refused_unzips(self):
        session = self.start_job()
        self.write_file("outside.zip", zip_bytes((("a", b"a", 0o644),)), folder=self.tmpdir)
        self.write_file("text.zip", b"not an archive")
        for name, text in (("../outside.zip", '"../outside.zip" lies outside the job folder'),
                           ("missing.zip", 'there is no file "missing.zip" in the job folder'),
                           ("text.zip", '"text.zip" is not a ZIP archive that can be read')):
            with self.subTest(name=name):
                self.assertIn(text, session.command("UNZIP " + name)["ERROR"])
        self.assertEqual(os.listdir(self.job_folder), ["text.zip"])

    def test_zipdir_packs_the_folder_by_relative_names(self):
        session = self.start_job()
        outside = self.write_file("outside.txt", b"secret", folder=self.tmpdir)
        os.mkdir(os.path.join(self.job_folder, "sub"))
        files = {"deck.wdb": b"waves", "sub/deck.log": b"log", "Grüße.txt": b"g", "noext": b"n"}
        for name, data in files.items():
            self.write_file(name, data)
        os.symlink(outside, os.path.join(self.job_folder, "link"))
        archive_name = self.uuid + ".zip"
        for _ in range(2):  # the second run must not pack the first archive
            self.assertEqual(session.command("ZIPDIR *.*"), {"DONE": archive_name})
            with zipfile.ZipFile(os.path.join(self.job_folder, archive_name)) as archive:
                self.assertEqual(sorted(archive.namelist()), sorted(files))
                for name, data in files.items():
                    self.assertEqual(archive.read(name), data)
        self.assertEqual(self.mode(archive_name), 0o600)


def zip_bytes(entries):
    stream = io.BytesIO()
    with zipfile.ZipFile(stream, "w") as archive:
        for name, data, mode in entries:
            info = zipfile.ZipInfo(name)
            info.external_attr = ((0o040000 if name.endswith("/") else 0o100000) | mode) << 16
            archive.writestr(info, data)
    return stream.getvalue()
