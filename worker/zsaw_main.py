"""The worker's command line and its command loop."""
import os
import sys
import time

from zsaw_channel import EXIT_REPLY_LIMIT, REPLY_LIMIT, Channel, CommandTooLong, InputEnded
from zsaw_channel import OutputBroken, encode_reply
from zsaw_folder import JobFolder
from zsaw_log import WorkerLog
from zsaw_paths import Refusal, expand, variables
from zsaw_signals import Terminated, install_handlers

VERSION = "2019.2"
USAGE = ("usage: zsa_worker.py -u UUID -o FOLDER [-l LOGFOLDER]\n"
         "       zsa_worker.py --test [SIMULATOR_COMMAND ...]\n")
_FAILURES_KEPT = 10
_STREAMING = (b"EXEC", b"ATTACH")
_ABOUT_A_RUN = (b"ATTACH", b"STATUS", b"KILL")


class UsageError(Exception):
    pass


def main(argv):
    if argv[:1] == ["--test"]:
        import zsaw_selftest

        return zsaw_selftest.main(VERSION, argv[1:])
    try:
        uuid, folder, log_folder = parse_arguments(argv)
    except UsageError as error:
        sys.stderr.write("zsa_worker.py: %s\n%s" % (error, USAGE))
        return 2
    sys.stdout = sys.stderr  # a stray print must never reach the protocol
    return Worker(uuid, folder, log_folder).serve_until_end()


def parse_arguments(argv):
    values = {}
    arguments = iter(argv)
    for option in arguments:
        if option not in ("-u", "-o", "-l"):
            raise UsageError("unknown option %s" % option)
        value = next(arguments, None)
        if value is None:
            raise UsageError("%s needs a value" % option)
        values[option] = value
    if "-u" not in values or "-o" not in values:
        raise UsageError("-u and -o are required")
    uuid = values["-u"]
    if not uuid or "/" in uuid or uuid in (".", ".."):
        raise UsageError("the job uuid %r cannot name files" % uuid)
    return uuid, values["-o"], values.get("-l", "")


class Worker:
    def __init__(self, uuid, folder, log_folder):
        self.variables = variables()
        self.channel = Channel()
        self.log = WorkerLog(self._log_folder(log_folder), uuid)
        self.folder = JobFolder(uuid, folder, self.variables)
        self.command_environment = dict(os.environb)
        self.detach_next = False  # the next EXEC runs apart from the connection
        # A detached run whose DONE was sent: its records go once the agent shows it has the
        # reply by sending another command.
        self.finished_run = None
        # Repeated as PRINT lines when the agent closes the input after a failure.
        self.failures = []
        self.handlers = {
            b"ENV": self.set_variable,
            b"CREATEJOB": self.create_job,
            b"PUT": self.put,
            b"GET": self.get,
            b"RM": self.remove,
            b"UNZIP": self.unzip,
            b"EXPANDVARS": self.expand_variables,
            b"EXEC": self.execute,
            b"DETACH": self.detach,
            b"ATTACH": self.attach,
            b"STATUS": self.status,
            b"KILL": self.kill,
            b"ZIPDIR": self.zip_folder,
            b"CLEANUP": self.cleanup,
        }
        self.log.write("started: %s (Python %s)" % (" ".join(sys.argv), sys.version.split()[0]))
        if self.log.problem:
            sys.stderr.write("zsa_worker.py: %s\n" % self.log.problem)

    def _log_folder(self, option):
        folder, unknown = expand(option or "$TMPDIR", self.variables)
        if unknown:
            sys.stderr.write("zsa_worker.py: the log folder %s uses %s, which is not set; the "
                             "log goes to $TMPDIR\n" % (option, ", ".join(unknown)))
            folder = self.variables["TMPDIR"]
        return os.path.abspath(folder)

    def serve_until_end(self):
        try:
            install_handlers()
            self.serve()
            status, why = 0, "signed off"
        except InputEnded:
            self._repeat_failures()
            status, why = 0, "the input ended"
        except OutputBroken as error:
            status, why = 1, "the output broke (%s)" % error
        except Terminated as signalled:
            status, why = 128 + signalled.number, "ended by signal %d" % signalled.number
        self.log.write("worker ends: %s" % why)
        return status

    def serve(self):
        self.channel.write(b"HELLOZSA\n" + encode_reply("VERSION", VERSION))
        while True:
            try:
                line = self.channel.read_line()
            except CommandTooLong as error:
                self._failed(error.head.partition(b" ")[0], str(error))
                continue
            if line is None:
                raise InputEnded()
            if not line.strip():
                continue  # a blank line is no command
            keyword, _, argument = line.partition(b" ")
            if self.finished_run is not None and keyword not in _ABOUT_A_RUN:
                self.finished_run.forget()
                self.finished_run = None
            if keyword == b"EXIT":
                self.log.write("EXIT")
                self.channel.reply("EXIT", "bye", EXIT_REPLY_LIMIT)
                return
            self.dispatch(keyword, argument)

    def dispatch(self, keyword, argument):
        handler = self.handlers.get(keyword)
        started = time.monotonic()
        try:
            if handler is None:
                raise Refusal("unknown command %s" % keyword.decode("utf-8", "replace"))
            what = handler(argument)
            self.log.write("%s %s (%.3f s)" % (keyword.decode(), what, time.monotonic() - started))
        except Refusal as refusal:
            self._failed(keyword, str(refusal))
        except Exception as error:  # a fault of the worker itself: logged, answered, carried on
            import traceback

            self.log.write(traceback.format_exc())
            self._failed(keyword, "the worker failed: %s" % error)

    def _failed(self, keyword, text):
        name = keyword.decode("utf-8", "replace")
        self.log.write("%s failed: %s" % (name, text))
        self.failures = self.failures[1 - _FAILURES_KEPT:] + ["%s failed: %s" % (name, text)]
        # A failed EXEC or ATTACH must still end the agent's wait for the command's output, which
        # only EXCEPTION does.
        self.channel.reply("EXCEPTION" if keyword in _STREAMING else "ERROR", text)

    def _repeat_failures(self):
        lines = list(self.failures)
        if lines:
            lines.append("the worker's log is %s" % self.log.path)
        try:
            for text in lines:
                self.channel.write(("PRINT %s\n" % text).encode("utf-8", "replace"))
        except OutputBroken:
            pass

    # --- commands; each returns what the log records, or raises Refusal ---

    def set_variable(self, argument):
        name, _, value = argument.partition(b" ")
        if not name or b"=" in name or b"\0" in name or b"\0" in value:
            raise Refusal('ENV needs a variable name without "=" and a value, '
                          'as in "ENV SIM_MODE fast"')
        self.command_environment[name] = value
        text = os.fsdecode(name)
        self.channel.reply("DONE", text)
        return text

    def create_job(self, argument):
        folder = self.folder.create(os.fsdecode(argument).strip())
        self.channel.reply("DONE", folder)
        return folder + (" (the job's own folder)" if self.folder.per_job else "")

    def put(self, argument):
        name = self.folder.put(self.channel, os.fsdecode(argument))
        self.channel.reply("DONE", name)
        return os.fsdecode(argument)

    def get(self, argument):
        name = os.fsdecode(argument)
        size = self.folder.get(self.channel, name)
        self.channel.reply("DONE", size)
        return "%s %d" % (name, size)

    def remove(self, argument):
        self.channel.reply("DONE", self.folder.remove(os.fsdecode(argument)))
        return os.fsdecode(argument)

    def unzip(self, argument):
        self.channel.reply("DONE", self.folder.unzip(os.fsdecode(argument)))
        return os.fsdecode(argument)

    def zip_folder(self, argument):
        archive = self.folder.zipdir(os.fsdecode(argument))
        self.channel.reply("DONE", archive)
        return archive

    def cleanup(self, argument):
        removed = self.folder.cleanup()
        self.channel.reply("DONE", removed)
        return removed

    def expand_variables(self, argument):
        value, _ = expand(os.fsdecode(argument), self.variables)
        line = encode_reply("VALUE", value, limit=None)  # a path cut short would mislead
        if len(line) > REPLY_LIMIT:
            raise Refusal("the expanded text is longer than a reply can carry (%d bytes)"
                          % len(line))
        self.channel.write(line)
        return value

    def execute(self, command):
        if not command.strip():
            raise Refusal("EXEC needs a command line")
        root = self.folder.require()
        import zsaw_exec

        detached, self.detach_next = self.detach_next, False
        self.log.write("EXEC%s in %s: %s" % (" (detached)" if detached else "", root,
                                             os.fsdecode(command)))
        if detached:
            import zsaw_detach

            job = zsaw_detach.Job(root, self.folder.uuid)
            return self._follow(job, lambda: zsaw_detach.run(self.channel, command, job,
                                                             self.command_environment))
        try:
            code = zsaw_exec.run(self.channel, command, root, self.command_environment,
                                 self.folder.process_log)
        except InputEnded:
            self.failures.append("the command %s was ended because the connection closed"
                                 % os.fsdecode(command))
            raise
        self.channel.reply("DONE", code)
        return "exit code %d" % code

    # --- detached simulations ---

    def detach(self, argument):
        self.detach_next = True
        self.channel.reply("DONE", "detached")
        return "the next EXEC runs apart from the connection"

    def _job(self, uuid):
        """The detached simulation of this worker's job; uuid must name it."""
        if os.fsdecode(uuid) != self.folder.uuid:
            raise Refusal("this worker serves the job %s, not %s"
                          % (self.folder.uuid, os.fsdecode(uuid)))
        import zsaw_detach

        return zsaw_detach.Job(self.folder.require(), self.folder.uuid)

    def attach(self, argument):
        uuid, _, offset_text = argument.strip().rpartition(b" ")
        if not uuid or not offset_text.isdigit():
            raise Refusal('ATTACH needs the job uuid and a byte offset, as in "ATTACH %s 0"'
                          % self.folder.uuid)
        job = self._job(uuid)
        state = job.state()
        if state is None:
            raise Refusal("no simulation of this job was started in %s" % job.folder)
        self.channel.reply("PID", state.get("group", 0))
        return self._follow(job, lambda: job.follow(self.channel, int(offset_text)))

    def _follow(self, job, forward):
        try:
            code = forward()
        except InputEnded:
            self.log.write("the connection closed; the simulation goes on")
            raise
        self.channel.reply("DONE", code)
        self.finished_run = job
        return "exit code %d" % code

    def status(self, argument):
        state = self._job(argument.strip()).status()
        self.channel.reply("VALUE", state)
        return state

    def kill(self, argument):
        outcome = self._job(argument.strip()).end()
        self.channel.reply("DONE", outcome)
        return outcome
