"""The job's working folder and the file commands that act in it: PUT, GET, RM, UNZIP, ZIPDIR and
CLEANUP. Every name they take stays inside the folder."""
import errno
import os
import stat

from zsaw_paths import Refusal, create_private_temp, expand, inside, quoted, reason, relative_name
from zsaw_paths import make_private_folders, remove_quietly, remove_tree

_LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
_ZIP_LEVEL = 1  # results are often large waveform files: speed matters more than the last percent


class JobFolder:
    def __init__(self, uuid, folder_option, env):
        self.uuid = uuid
        self._option = folder_option
        self._env = env
        self.root = None  # the working folder's real path, once CREATEJOB has made it
        self.per_job = False  # made for this job alone, so CLEANUP may remove it

    def require(self):
        if self.root is None:
            raise Refusal("there is no job folder yet: CREATEJOB comes first")
        return self.root

    @property
    def process_log(self):
        return os.path.join(self.require(), self.uuid + ".log")

    # --- CREATEJOB, CLEANUP ---

    def create(self, job_uuid):
        """Makes the -o folder the working folder. With a job uuid it is a folder of the job's own,
        named after the uuid: the -o folder itself when its name is the uuid, else a new folder of
        that name inside it."""
        folder, unknown = expand(self._option, self._env)
        if unknown:
            raise Refusal("the job folder %s uses the variable %s, which is not set on this host"
                          % (quoted(self._option), ", ".join(unknown)))
        folder = os.path.abspath(folder)
        if job_uuid:
            if "/" in job_uuid or job_uuid in (".", "..") or "\0" in job_uuid:
                raise Refusal("%s cannot name a job folder" % quoted(job_uuid))
            if os.path.basename(folder) != job_uuid:
                folder = os.path.join(folder, job_uuid)
            _make_private_folder(folder)
        else:
            _make_folder(folder)
        self.root = os.path.realpath(folder)
        self.per_job = bool(job_uuid)
        return folder

    def cleanup(self):
        if self.root is None:
            raise Refusal("there is no job folder to remove: CREATEJOB has not been sent")
        if not self.per_job:
            raise Refusal("the job folder %s was not made for this job alone, so it is kept"
                          % self.root)
        try:
            remove_tree(self.root)
        except OSError as error:
            raise Refusal("cannot remove the job folder %s: %s" % (self.root, reason(error)))
        removed, self.root, self.per_job = self.root, None, False
        return removed

    # --- file transfer ---

    def put(self, channel, argument):
        name, space, size_text = argument.rpartition(" ")
        if not space or not _digits(size_text, "0123456789"):
            raise Refusal('PUT needs a file name and a size in bytes, as in "PUT netlist.cir 1024"')
        parts = relative_name(name)
        size = int(size_text)
        root = self.require()
        # A file the netlist includes from a sub-folder goes there; the folders are made as
        # needed, and one that is a link or a file is refused.
        folder = _make_subfolders(root, parts[:-1], name)
        target = os.path.join(folder, parts[-1])
        if os.path.isdir(target) and not os.path.islink(target):
            raise Refusal("%s is a folder in the job folder; it cannot be replaced by a file"
                          % quoted(name))
        try:
            fd, temporary = create_private_temp(folder)
        except OSError as error:
            raise Refusal("cannot create %s in the job folder %s: %s"
                          % (quoted(name), root, reason(error)))
        problems = []

        def write(view):
            if not problems:
                try:
                    _write_all(fd, view)
                except OSError as error:
                    problems.append(reason(error))

        try:
            channel.reply("CONTINUE", name)
            channel.transfer(size, write)  # all of it, even after a failed write, to stay in step
            _close(fd, problems)
            if not problems:
                os.rename(temporary, target)
        except OSError as error:
            problems.append(reason(error))
        except BaseException:
            _close(fd, [])
            remove_quietly(temporary)
            raise
        if problems:
            remove_quietly(temporary)
            raise Refusal("%s could not be written in the job folder: %s"
                          % (quoted(name), problems[0]))
        return name

    def get(self, channel, name):
        path = inside(self.require(), name)
        try:
            fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC | os.O_NONBLOCK)
        except FileNotFoundError:
            raise Refusal("there is no file %s in the job folder %s" % (quoted(name), self.root))
        except OSError as error:
            raise Refusal("cannot read %s: %s" % (quoted(name), reason(error)))
        try:
            info = os.fstat(fd)
            if stat.S_ISDIR(info.st_mode):
                raise Refusal("%s is a folder, not a file" % quoted(name))
            if not stat.S_ISREG(info.st_mode):
                raise Refusal("%s is not a plain file" % quoted(name))
            size = info.st_size
            channel.write(b"%d\n" % size)
            sent, problem = channel.send_file(fd, size)
        finally:
            os.close(fd)
        if sent < size:
            channel.pad(size - sent)
            raise Refusal("%s could not be sent whole: %s" % (quoted(name), problem))
        return size

    def remove(self, name):
        path = inside(self.require(), name, follow_last=False)
        try:
            if stat.S_ISDIR(os.lstat(path).st_mode):
                raise Refusal("%s is a folder; RM removes files only" % quoted(name))
            os.unlink(path)
        except FileNotFoundError:
            raise Refusal("there is no file %s in the job folder %s" % (quoted(name), self.root))
        except OSError as error:
            raise Refusal("cannot remove %s: %s" % (quoted(name), reason(error)))
        return name

    # --- archives ---

    def unzip(self, name):
        """Unpacks the archive into the working folder. An archive with an entry that would land
        outside it is refused whole, before anything is written."""
        root = self.require()
        path = inside(root, name)
        import zipfile

        try:
            archive = zipfile.ZipFile(path)
        except FileNotFoundError:
            raise Refusal("there is no file %s in the job folder %s" % (quoted(name), root))
        except (zipfile.BadZipFile, OSError) as error:
            raise Refusal("%s is not a ZIP archive that can be read: %s"
                          % (quoted(name), getattr(error, "strerror", None) or error))
        with archive:
            entries = []
            for info in archive.infolist():
                parts = _entry_parts(info.filename)
                if parts is None:
                    raise Refusal("the archive %s holds the entry %s, which would land outside "
                                  "the job folder; nothing was unpacked"
                                  % (quoted(name), quoted(info.filename)))
                if parts:
                    entries.append((info, parts))
            for info, parts in entries:
                _extract(archive, info, parts, root)
        return name

    def zipdir(self, pattern):
        """Packs the files of the working folder (with subfolders, by relative name) into
        <uuid>.zip, which is not packed itself. "*.*" and "*" mean every file."""
        root = self.require()
        pattern = pattern.strip() or "*.*"
        import zsaw_zip

        archive_name = self.uuid + ".zip"
        try:
            fd, temporary = create_private_temp(root)
        except OSError as error:
            raise Refusal("cannot create %s in the job folder: %s"
                          % (quoted(archive_name), reason(error)))
        try:
            with os.fdopen(fd, "wb") as stream:
                archive = zsaw_zip.Archive(stream, _ZIP_LEVEL)
                for path, relative in _packable_files(root):
                    if relative == archive_name:
                        continue
                    if pattern in ("*.*", "*") or _matches(os.path.basename(relative), pattern):
                        archive.add(path, relative)
                archive.close()
            os.rename(temporary, os.path.join(root, archive_name))
        except (OSError, ValueError) as error:
            remove_quietly(temporary)
            raise Refusal("cannot pack the job folder into %s: %s"
                          % (quoted(archive_name), getattr(error, "strerror", None) or error))
        return archive_name


def _make_private_folder(folder):
    """The job's own folder: made 0700 (its parents too when missing); an existing one is taken only
    when it is a real folder of this user, never a link."""
    try:
        make_private_folders(os.path.dirname(folder))
        try:
            os.mkdir(folder, 0o700)
        except FileExistsError:
            pass
    except OSError as error:
        raise Refusal("cannot create the job folder %s: %s" % (folder, reason(error)))
    try:
        fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC)
    except OSError as error:
        if error.errno in (errno.ELOOP, errno.ENOTDIR):
            raise Refusal("the job folder %s exists and is %s" % (
                folder, "a link" if os.path.islink(folder) else "not a folder"))
        raise Refusal("cannot open the job folder %s: %s" % (folder, reason(error)))
    try:
        if os.fstat(fd).st_uid != os.geteuid():
            raise Refusal("the job folder %s exists and belongs to another user" % folder)
        os.fchmod(fd, 0o700)
    finally:
        os.close(fd)


def _make_folder(folder):
    """A folder the user named: it may exist (also through a link), and must be writable."""
    try:
        make_private_folders(folder)
    except FileExistsError:
        raise Refusal("the job folder %s exists and is not a folder" % folder)
    except OSError as error:
        raise Refusal("cannot create the job folder %s: %s" % (folder, reason(error)))
    if not os.access(folder, os.W_OK | os.X_OK):
        raise Refusal("the job folder %s cannot be written" % folder)


def _entry_parts(entry):
    """The path parts of an archive entry ("\\" counts as a separator too), or None for an entry
    that would land outside the folder it is unpacked into."""
    normal = entry.replace("\\", "/")
    drive = normal[1:2] == ":" and normal[:1] in _LETTERS
    if normal.startswith("/") or drive or "\0" in normal:
        return None
    parts = [part for part in normal.split("/") if part not in ("", ".")]
    return None if ".." in parts else parts


def _make_subfolders(root, parts, name):
    """The folder root/parts..., each level made 0700 when missing; a level that is a link or not
    a folder is refused, so the path stays inside root. name is what the user sees."""
    folder = root
    for part in parts:
        folder = os.path.join(folder, part)
        try:
            os.mkdir(folder, 0o700)
        except FileExistsError:
            pass
        except OSError as error:
            raise Refusal("cannot make the folder of %s: %s" % (quoted(name), reason(error)))
        if not stat.S_ISDIR(os.lstat(folder).st_mode):
            raise Refusal("cannot make the folder of %s: %s is in the way and is not a folder"
                          % (quoted(name), quoted(os.path.relpath(folder, root))))
    return folder


def _extract(archive, info, parts, root):
    folder = _make_subfolders(root, parts if info.is_dir() else parts[:-1], info.filename)
    if info.is_dir():
        return
    fd, temporary = create_private_temp(folder)
    try:
        with archive.open(info) as source:
            while True:
                data = source.read(1 << 20)
                if not data:
                    break
                _write_all(fd, data)
        os.fchmod(fd, 0o700 if (info.external_attr >> 16) & 0o111 else 0o600)
        os.close(fd)
        fd = None
        os.rename(temporary, os.path.join(folder, parts[-1]))
    except Exception as error:  # the archive's own errors (bad CRC, unknown method) as well
        if fd is not None:
            os.close(fd)
        remove_quietly(temporary)
        raise Refusal("cannot unpack %s: %s"
                      % (quoted(info.filename), getattr(error, "strerror", None) or error))


def _packable_files(root):
    """(path, relative name) of every file below root, in name order: regular files, and links to
    regular files inside root. The worker's own temporary files are left out."""
    prefix = root.rstrip("/") + "/"
    for folder, folders, files in os.walk(root):
        folders.sort()
        for name in sorted(files):
            if _own_temporary(name):
                continue
            path = os.path.join(folder, name)
            info = os.lstat(path)
            if stat.S_ISLNK(info.st_mode):
                real = os.path.realpath(path)
                if not real.startswith(prefix) or not os.path.isfile(real):
                    continue
            elif not stat.S_ISREG(info.st_mode):
                continue
            yield path, os.path.relpath(path, root)


def _matches(name, pattern):
    import fnmatch  # for a pattern other than every file only

    return fnmatch.fnmatchcase(name, pattern)


def _digits(text, digits):
    """Whether text is one or more of digits (re would cost every start its import)."""
    return bool(text) and not text.strip(digits)


def _own_temporary(name):
    """Whether name is one of create_private_temp's: ".zsa-<hex digits>.part"."""
    return (name.startswith(".zsa-") and name.endswith(".part")
            and _digits(name[5:-5], "0123456789abcdef"))


def _write_all(fd, data):
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]


def _close(fd, problems):
    try:
        os.close(fd)
    except OSError as error:
        problems.append(reason(error))
