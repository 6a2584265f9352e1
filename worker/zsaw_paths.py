"""Variable expansion and the rules that keep file names inside the job folder."""
import os

_NAME_START = frozenset("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_")
_NAME_REST = _NAME_START | frozenset("0123456789")
# Where Python's tempfile module looks when no variable names the temporary folder.
_TEMPORARY_FOLDERS = ("/tmp", "/var/tmp", "/usr/tmp")


class Refusal(Exception):
    """A command that cannot be done; the text says why, in the user's terms."""


def variables():
    """The worker's own environment, in which its folders and EXPANDVARS texts are expanded; TMPDIR
    is always set (Python's temporary folder when the environment has none)."""
    env = dict(os.environ)
    if not env.get("TMPDIR"):
        env["TMPDIR"] = _temporary_folder(env)
    return env


def _temporary_folder(env):
    """The folder Python's tempfile module would choose, without importing it (and the dozen modules
    it brings) at every start: the first writable one of TEMP, TMP, the usual folders, here."""
    named = [env.get(name) for name in ("TEMP", "TMP")]
    for folder in [folder for folder in named if folder] + list(_TEMPORARY_FOLDERS):
        folder = os.path.abspath(folder)
        if os.path.isdir(folder) and os.access(folder, os.W_OK | os.X_OK):
            return folder
    return os.getcwd()


def expand(text, env):
    """text with $NAME and ${NAME} replaced by their values, without a shell. Unknown names stay as
    written; they are returned too, in order."""
    unknown, parts, at = [], [], 0
    while True:
        dollar = text.find("$", at)
        if dollar < 0:
            parts.append(text[at:])
            return "".join(parts), unknown
        parts.append(text[at:dollar])
        braced = text.startswith("{", dollar + 1)
        start = dollar + 2 if braced else dollar + 1
        end = start
        if end < len(text) and text[end] in _NAME_START:
            end += 1
            while end < len(text) and text[end] in _NAME_REST:
                end += 1
        if end == start or (braced and not text.startswith("}", end)):
            parts.append("$")  # no variable: the "$" stays, and the search goes on after it
            at = dollar + 1
            continue
        name = text[start:end]
        at = end + 1 if braced else end
        if name in env:
            parts.append(env[name])
        else:
            unknown.append(name)
            parts.append(text[dollar:at])


def relative_name(name):
    """The parts of a path inside the job folder as PUT takes it: a file name, or a relative path
    such as "models/a.lib"; no leading "/", no empty, "." or ".." part, no NUL."""
    if not name:
        raise Refusal("no file name was given")
    if "\0" in name:
        raise Refusal("the file name %s holds a NUL character" % quoted(name))
    parts = name.split("/")
    if any(part in ("", ".", "..") for part in parts):
        raise Refusal("%s is not a path inside the job folder: files are sent by name or by a "
                      'relative path without "." and ".." parts' % quoted(name))
    return parts


def inside(root, name, follow_last=True):
    """The path of name (relative to the folder root) when it lies inside root, links resolved; the
    last part is not resolved when follow_last is false, so that a link itself can be removed."""
    if not name:
        raise Refusal("no file name was given")
    if "\0" in name:
        raise Refusal("the file name %s holds a NUL character" % quoted(name))
    parts = [part for part in name.split("/") if part not in ("", ".")]
    if os.path.isabs(name) or ".." in parts:
        raise Refusal("%s lies outside the job folder %s" % (quoted(name), root))
    if not parts:
        raise Refusal("%s names the job folder itself, not a file in it" % quoted(name))
    path = os.path.join(root, *parts)
    if follow_last:
        real = os.path.realpath(path)
    else:
        real = os.path.join(os.path.realpath(os.path.dirname(path)), parts[-1])
    if not real.startswith(root.rstrip("/") + "/"):
        raise Refusal("%s lies outside the job folder %s (through a link)" % (quoted(name), root))
    return real


def make_private_folders(folder):
    """Creates folder and its missing parents, each readable by the user only (os.makedirs gives
    the parents the default mode). FileExistsError when a file stands in the way."""
    missing = []
    path = folder
    while not os.path.isdir(path):
        missing.append(path)
        parent = os.path.dirname(path)
        if parent == path:
            break
        path = parent
    for path in reversed(missing):
        try:
            os.mkdir(path, 0o700)
        except FileExistsError:
            if not os.path.isdir(path):
                raise


def create_private_temp(folder):
    """A new, empty file readable by the user only in folder, for replacing a file whole: its open
    descriptor and path."""
    for _ in range(100):
        path = os.path.join(folder, ".zsa-%s.part" % os.urandom(6).hex())
        try:
            flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC
            return os.open(path, flags, 0o600), path
        except FileExistsError:
            continue
    raise Refusal("cannot create a temporary file in %s" % folder)


def remove_quietly(path):
    try:
        os.unlink(path)
    except OSError:
        pass


_FOLDER_FLAGS = os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC


def remove_tree(path):
    """Removes the folder path and all it holds, never through a link: each folder is opened and
    emptied by names relative to it, as shutil.rmtree does on this system, without the imports
    that would cost every job several milliseconds. OSError when something cannot go."""
    fd = os.open(path, _FOLDER_FLAGS)
    try:
        _empty_folder(fd)
    finally:
        os.close(fd)
    os.rmdir(path)


def _empty_folder(fd):
    with os.scandir(fd) as entries:
        found = [(entry.name, entry.is_dir(follow_symlinks=False)) for entry in entries]
    for name, is_folder in found:
        if not is_folder:
            os.unlink(name, dir_fd=fd)
            continue
        inner = os.open(name, _FOLDER_FLAGS, dir_fd=fd)
        try:
            _empty_folder(inner)
        finally:
            os.close(inner)
        os.rmdir(name, dir_fd=fd)


def quoted(name):
    return '"%s"' % name


def reason(error):
    """The system's text for an OSError, without the errno number."""
    return error.strerror or str(error)
