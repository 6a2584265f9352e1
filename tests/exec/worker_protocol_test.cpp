/*
 * Tests `WorkerProtocol` in two ways: against workers scripted in the shell through `TPipeModule`,
 * and against the real worker through `RealWorkerTest`, on both sides and with both work-folder
 * kinds. `Session` bundles a connection, its protocol, the lines sent to the editor and,
 * optionally, a clock. Every case checks the failure text that `Failure` returns, which is empty
 * when nothing was thrown, together with the editor lines. The scripted worker prints all its
 * replies as soon as it starts, so it can script greetings, command outputs, control lines and
 * broken connections. Real-worker tests end with `signOff` or a drain so that each worker is
 * closed.
 */
#include "exec/worker_protocol.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/quorin_exception.h"
#include "platform/marked_text.h"
#include "suite/pipe_module.h"
#include "tests/exec/worker_session.h"
#include "tests/support/sandbox.h"

namespace {

using testsupport::Failure;
using testsupport::Session;

// A worker played by a shell script that prints its replies up front (no single quotes); with
// thenCut, its output ends after them, as when the connection breaks.
WorkerConnection Scripted(const std::string& replies, bool thenCut = false) {
  // The replies go inside a double-quoted `printf` argument within single quotes. A quote in a
  // reply is therefore written `\\\"` here, which becomes `\"` for the shell, and a newline is
  // written `\\n`. `exec >&-` closes the output, as a broken connection would. `cat` then discards
  // every command, which keeps the process alive for sends.
  auto module = std::make_unique<TPipeModule>(
      ConnectionInfo{"",
                     "/bin/sh -c 'printf \"HELLOZSA\\n" + replies + "\"; " +
                         (thenCut ? "exec >&-; " : "") + "exec cat >/dev/null'",
                     "", true, "HELLOZSA"});
  std::string message;
  // `EXPECT_TRUE` is used rather than `ASSERT`, so the helper can still return a connection and
  // the following expectations report the cause.
  EXPECT_TRUE(module->InitConnection({}, message)) << message;
  return WorkerConnection(std::move(module));
}

// Only version 2019.2 connects without comment. Any other version still connects, but its warning
// becomes both the failure text and an editor line. A greeting that is not JSON goes to the editor
// raw, with its newline.
TEST(WorkerProtocol, Greeting) {
  const struct {
    std::string greeting;
    std::string failure;
    std::vector<std::string> editor;
  } cases[] = {
      {"{\\\"VERSION\\\": \\\"2019.2\\\"}", "", {"Connected to ZSA server 2019.2"}},
      {"{\\\"VERSION\\\": \\\"2018.2\\\"}",
       "Warning: unsupported server version 2018.2",
       {"Connected to ZSA server 2018.2", "Warning: unsupported server version 2018.2"}},
      {"{\\\"VERSION\\\": \\\"abc\\\"}",
       "Warning: unsupported server version abc",
       {"Connected to ZSA server abc", "Warning: unsupported server version abc"}},
      {"hello there",
       "unexpected server message",
       {"Unexpected message from server: hello there\n"}},
  };
  for (const auto& c : cases) {
    Session session(Scripted(c.greeting + "\\n"));
    EXPECT_EQ(Failure([&] { session.protocol.checkWorkerGreeting(); }), c.failure) << c.greeting;
    EXPECT_EQ(session.editor, c.editor) << c.greeting;
  }
}

// Any reply that holds a `DONE` key succeeds, whatever its value or position, because a simple
// command does not read that value. A reply that is not JSON, or that holds `ERROR`, fails with
// the caller's text.
TEST(WorkerProtocol, SimpleCommandReplies) {
  const struct {
    std::string reply;
    std::string failure;
    std::vector<std::string> editor;
  } cases[] = {
      {"{\\\"DONE\\\": 0}", "", {}},
      {"{\\\"DONE\\\": \\\"X\\\"}", "", {}},
      {"{\\\"OTHER\\\": 1, \\\"DONE\\\": 2}", "", {}},
      {"not json at all", "failed to set environment variable", {"not json at all\n"}},
      {"{\\\"ERROR\\\": \\\"no such thing\\\"}",
       "failed to set environment variable",
       {"ERROR - no such thing"}},
  };
  for (const auto& c : cases) {
    Session session(Scripted(c.reply + "\\n"));
    EXPECT_EQ(Failure([&] {
                session.protocol.sendSimpleCommand("ENV X 1\r\n",
                                                   "failed to set environment variable");
              }),
              c.failure)
        << c.reply;
    EXPECT_EQ(session.editor, c.editor) << c.reply;
  }
}

// The `PID` line reaches only the pid callback, and the `NOTE` line is dropped. A line that
// contains braces but is not JSON, and one starting with `> `, pass through as output. The final
// string `"3"` gives the exit code 3.
TEST(WorkerProtocol, CommandOutputWithControlLinesAmongIt) {
  const std::string longLine(70000, 'w');  // arrives in two receives
  Session session(
      Scripted("{\\\"PID\\\": 42}\\nfirst\\n{\\\"NOTE\\\": 1}\\nbraces { but } no json\\n" +
               longLine + "\\n> {\\\"DONE\\\": 9}\\n{\\\"DONE\\\": \\\"3\\\"}\\n"));
  std::string output;
  std::int32_t pid = 0;
  const std::int32_t code = session.protocol.runRemoteCommand(
      "EXEC sim\r\n", [&](std::string_view chunk) { output += chunk; },
      [&](std::int32_t p) { pid = p; });
  EXPECT_EQ(code, 3);
  EXPECT_EQ(pid, 42);
  EXPECT_EQ(output, "first\nbraces { but } no json\n" + longLine + "\n> {\"DONE\": 9}\n");
  EXPECT_EQ(session.editor, std::vector<std::string>{"EXEC sim\r\n"});
}

// The offsets count output bytes: "one\ntwo\n" is 8, and adding "three\n" makes 14. With a mark,
// only lines covered by an `AT` offset reach the handler, so "three" waits. The cut connection
// then throws `WorkerConnectionLost` rather than returning a failure text.
TEST(WorkerProtocol, DetachedOutputReachesTheHandlerOnceItsOffsetIsTold) {
  const std::string replies = "{\\\"PID\\\": 7}\\none\\ntwo\\n{\\\"AT\\\": 8}\\nthree\\n";
  {
    // The lines after the last offset come again from a later ATTACH.
    Session session(Scripted(replies, true));
    std::string output;
    WorkerProtocol::OutputMark mark;
    EXPECT_THROW(session.protocol.runRemoteCommand(
                     "EXEC sim\r\n", [&](std::string_view chunk) { output += chunk; },
                     [](std::int32_t) {}, &mark),
                 WorkerConnectionLost);
    EXPECT_EQ(output, "one\ntwo\n");
    EXPECT_EQ(mark.offset, 8u);
  }
  {
    // Attached, every line counts as it comes, and the offsets are none of the handler's.
    Session session(Scripted(replies, true));
    std::string output;
    EXPECT_EQ(Failure([&] {
                session.protocol.runRemoteCommand(
                    "EXEC sim\r\n", [&](std::string_view chunk) { output += chunk; },
                    [](std::int32_t) {});
              }),
              "incomplete receive during \"EXEC sim\r\n\"");
    EXPECT_EQ(output, "one\ntwo\nthree\n");
  }
  {
    // `attach` resumes from offset 8: it passes "three", moves the mark to 14 and returns the
    // `DONE` code.
    Session session(Scripted("{\\\"PID\\\": 7}\\nthree\\n{\\\"AT\\\": 14}\\n{\\\"DONE\\\": 2}\\n"));
    std::string output;
    WorkerProtocol::OutputMark mark{8};
    EXPECT_EQ(
        session.protocol.attach("job-1", mark, [&](std::string_view chunk) { output += chunk; }),
        2);
    EXPECT_EQ(output, "three\n");
    EXPECT_EQ(mark.offset, 14u);
    EXPECT_TRUE(session.editor.empty());  // no command line for the editor
  }
}

// `EXCEPTION` produces the generic "Command failed" text, and its message goes to the editor
// prefixed with "Error: ".
TEST(WorkerProtocol, CommandFailures) {
  {
    Session session(Scripted("{\\\"EXCEPTION\\\": \\\"no shell\\\"}\\n"));
    EXPECT_EQ(Failure([&] { session.protocol.runRemoteCommand("EXEC sim\r\n", {}, {}); }),
              "Command failed \"EXEC sim\r\n\"");
    EXPECT_EQ(session.editor.back(), "Error: no shell");
  }
  {
    // A worker fault, not a user's failure: the runner's general handler takes it.
    Session session(Scripted("{\\\"DONE\\\": \\\"many\\\"}\\n"));
    // `"X"` was accepted for a simple command, but a command's exit code must be numeric, so
    // `"many"` throws.
    EXPECT_THROW(session.protocol.runRemoteCommand("EXEC sim\r\n", {}, {}), std::invalid_argument);
  }
  {
    // Each command below holds a line break before its closing `\r\n`, so it fails at the send.
    // `sendSimpleCommand` reports this with the caller's text, and `getFile` refuses such a name
    // inside its `GET` line.
    Session session(Scripted(""));
    EXPECT_EQ(Failure([&] {
                session.protocol.sendSimpleCommand("ENV X a\nEXEC rm -rf x\r\n",
                                                   "failed to set environment variable");
              }),
              "failed to set environment variable");
    EXPECT_EQ(Failure([&] { session.protocol.runRemoteCommand("EXEC a\rb\r\n", {}, {}); }),
              "incomplete send \"EXEC a\rb\r\n\"");
    EXPECT_EQ(Failure([&] { session.protocol.getFile("/tmp/x", "a\nb"); }),
              "incomplete send \"GET a\nb\r\n\"");
  }
}

// The real worker, on this computer and on the test host.
class WithRealWorker : public testsupport::RealWorkerTest {};

// The test uses an empty file, a name with a blank, and a name and content that are raw bytes over
// 3 MiB. Each file is uploaded, compared in the work folder, downloaded back and compared again.
// Local paths are built as marked text and converted with `PlainUtf8` before touching the file
// system.
TEST_P(WithRealWorker, FilesBothWaysByteForByte) {
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) % 251);
  big[0] = '\x80';  // raw bytes, not marked text
  const struct {
    std::string name;
    std::string bytes;
  } files[] = {{"empty.txt", ""}, {"with blank.cir", "a\nb\n"}, {"\x80zo\xC3\xAB.raw", big}};
  for (const auto& f : files) {
    const std::string path = platform::JoinMarked({local, "/", f.name});
    testsupport::WriteFile(platform::PlainUtf8(path), f.bytes);
    session->protocol.putFile(path, f.name);
    // Compared as a whole: a difference in megabytes is not worth printing.
    EXPECT_TRUE(testsupport::ReadFile(platform::PlainUtf8(
                    platform::JoinMarked({workFolder(), "/", f.name}))) == f.bytes)
        << f.name;
    session->protocol.getFile(local + "/back", f.name);
    EXPECT_TRUE(testsupport::ReadFile(local + "/back") == f.bytes) << f.name;
  }
  EXPECT_EQ(Failure([&] { session->protocol.getFile(local + "/none", "missing.txt"); }),
            "bad number es");
  // A missing local file fails before anything is sent, and its text names the local path.
  EXPECT_EQ(Failure([&] { session->protocol.putFile(local + "/nothing", "x"); }),
            "file not found: " + local + "/nothing");
  session->protocol.signOff();
}

// The `ENV` value keeps its blank, `$TMPDIR` expands to the worker's own tmpdir, and `pwd` shows
// that the command runs in the work folder. The echoed `DONE` line reaches the output with a `> `
// prefix, so the code returned is the exit status 3, not 7.
TEST_P(WithRealWorker, EnvironmentVariablesAndACommandInTheWorkingFolder) {
  session->protocol.sendSimpleCommand("ENV GREETING hello there\r\n",
                                      "failed to set environment variable");
  EXPECT_EQ(session->protocol.expandRemoteVariables("$TMPDIR"), workerTmpdir());
  std::string output;
  const std::int32_t code = session->protocol.runRemoteCommand(
      "EXEC echo \"$GREETING\"; pwd; echo '{\"DONE\": 7}'; exit 3\r\n",
      [&](std::string_view chunk) { output += chunk; }, [](std::int32_t) {});
  EXPECT_EQ(code, 3);
  EXPECT_EQ(output, "hello there\n" + std::filesystem::canonical(workFolder()).string() +
                        "\n> {\"DONE\": 7}\n");
  session->protocol.signOff();
}

// `CLEANUP` succeeds and removes the folder only when that folder was made for the job. Otherwise
// it fails and leaves the folder in place.
TEST_P(WithRealWorker, CleanupRemovesOnlyAFolderMadeForTheJob) {
  const std::string failure = Failure(
      [&] { session->protocol.sendSimpleCommand("CLEANUP\r\n", "CLEANUP command failed"); });
  EXPECT_EQ(failure, perJob() ? "" : "CLEANUP command failed");
  EXPECT_EQ(std::filesystem::exists(workFolder()), !perJob());
  session->protocol.signOff();
}

// Once the failed `RM` has been reported, `drainWorkerOutput` closes the connection and forwards
// the worker's remaining printed lines to the editor, after those already there.
TEST_P(WithRealWorker, TheDrainEndsTheWorkerAndPassesOnItsLastWords) {
  EXPECT_EQ(Failure([&] {
              session->protocol.sendSimpleCommand("RM gone.zip\r\n",
                                                  "failed to delete remote zip file");
            }),
            "failed to delete remote zip file");
  const size_t before = session->editor.size();
  session->protocol.drainWorkerOutput();
  EXPECT_FALSE(session->connection->IsConnected());
  // The worker's own account of the failure, from its PRINT lines.
  std::string printed;
  for (size_t i = before; i < session->editor.size(); ++i) printed += session->editor[i];
  EXPECT_NE(printed.find("gone.zip"), std::string::npos) << printed;
}

// Runs every pairing of side and work-folder kind, four cases in all.
INSTANTIATE_TEST_SUITE_P(
    , WithRealWorker,
    ::testing::Combine(::testing::Values(testsupport::Side::ThisComputer,
                                         testsupport::Side::Simhost),
                       ::testing::Values(testsupport::WorkFolder::Results,
                                         testsupport::WorkFolder::JobUnderTmpdir)),
    testsupport::RealWorkerTest::Name);

// The reply is the size line, then the 81,900 data bytes, then `DONE`. The injected clock advances
// by 0.5 seconds on each reading, so the report times and the total of 11.00 seconds depend only
// on how often `getFile` reads it.
TEST(WorkerProtocol, DownloadProgressAtOneThreeAndEverySoOften) {
  // Every look at the clock is half a second later.
  double seconds = 100.0;
  const std::string data(4095 * 20, 'd');
  Session session(Scripted(std::to_string(data.size()) + "\\n" + data + "{\\\"DONE\\\": 1}\\n"),
                  [&] { return seconds += 0.5; });
  const std::string path = testsupport::NewFolder("progress") + "/result.raw";
  session.protocol.getFile(path, "result.raw");
  // Reports after more than 1, 2, 4 … seconds, each counted from a whole second.
  const std::vector<std::string> expected = {
      "File result.raw 15% complete.", "File result.raw 35% complete.",
      "File result.raw 75% complete.", "File result.raw 100% complete.",
      "Completed copying {" + path + "} from remote host in 11.00 seconds\n"};
  EXPECT_EQ(session.editor, expected);
}

}  // namespace
