#include "exec/worker_protocol.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/quorin_exception.h"
#include "platform/marked_text.h"
#include "platform/system.h"
#include "suite/pipe_module.h"
#include "tests/support/sandbox.h"
#include "util/paths.h"

namespace {

constexpr const char* kUuid = "0b5a1c2e-8d3f-4c71-9a6e-2f4d8b7c6a51";

// What the protocol sent to the editor, and the failure it threw.
struct Session {
  explicit Session(const std::string& commandLine, WorkerProtocol::Clock clock = {})
      : module({"", commandLine, "", true, "HELLOZSA"}),
        protocol(
            module, [this](const std::string& line) { editor.push_back(line); }, std::move(clock)) {
    std::string message;
    connected = module.InitConnection({}, message);
  }
  TPipeModule module;
  std::vector<std::string> editor;
  WorkerProtocol protocol;
  bool connected = false;
};

// A worker played by a shell script that prints its replies up front (no single quotes).
std::string Scripted(const std::string& replies) {
  return "/bin/sh -c 'printf \"HELLOZSA\\n" + replies + "\"; exec cat >/dev/null'";
}

// The real worker of the build, working in a folder of its own.
std::string RealWorkerCommand(const std::string& folder) {
  return "/usr/bin/python3 '" + ProgramFolder() + "/VodadUduzo/zsa_worker.py' -u " + kUuid +
         " -o '" + folder + "'";
}

std::string Failure(const std::function<void()>& action) {
  try {
    action();
  } catch (const quorinserverexception& e) {
    return e.what();
  }
  return "";
}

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
    ASSERT_TRUE(session.connected);
    EXPECT_EQ(Failure([&] { session.protocol.checkWorkerGreeting(); }), c.failure) << c.greeting;
    EXPECT_EQ(session.editor, c.editor) << c.greeting;
  }
}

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

TEST(WorkerProtocol, CommandOutputWithControlLinesAmongIt) {
  const std::string longLine(5000, 'w');  // arrives in two receives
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
    EXPECT_THROW(session.protocol.runRemoteCommand("EXEC sim\r\n", {}, {}), std::invalid_argument);
  }
  {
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

class WithRealWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session.connected);
    EXPECT_EQ(session.protocol.checkWorkerGreeting(), "2019.2");
    session.protocol.sendSimpleCommand(std::string("CREATEJOB ") + kUuid + "\r\n",
                                       "failed to create job");
  }
  std::string folder = testsupport::NewFolder("work") + "/" + kUuid;
  Session session{RealWorkerCommand(folder)};
  std::string local = testsupport::NewFolder("local");
};

TEST_F(WithRealWorker, FilesBothWaysByteForByte) {
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) % 251);
  big[0] = '\x80';  // raw bytes, not marked text
  const struct {
    std::string name;
    std::string bytes;
  } files[] = {{"empty.txt", ""}, {"with blank.cir", "a\nb\n"}, {"\x80zo\xC3\xAB.raw", big}};
  for (const auto& f : files) {
    testsupport::WriteFile(platform::PlainUtf8(local + "/" + f.name), f.bytes);
    session.protocol.putFile(local + "/" + f.name, f.name);
    session.protocol.getFile(local + "/back", f.name);
    EXPECT_EQ(testsupport::ReadFile(local + "/back"), f.bytes) << f.name;
  }
  EXPECT_EQ(Failure([&] { session.protocol.getFile(local + "/none", "missing.txt"); }),
            "bad number es");
  EXPECT_EQ(Failure([&] { session.protocol.putFile(local + "/nothing", "x"); }),
            "file not found: " + local + "/nothing");
  session.protocol.signOff();
}

TEST_F(WithRealWorker, EnvironmentVariablesAndACommand) {
  session.protocol.sendSimpleCommand("ENV GREETING hello there\r\n",
                                     "failed to set environment variable");
  EXPECT_EQ(session.protocol.expandRemoteVariables("$TMPDIR"),
            platform::GetEnv("TMPDIR").value_or("/tmp"));
  std::string output;
  const std::int32_t code = session.protocol.runRemoteCommand(
      "EXEC echo \"$GREETING\"; echo '{\"DONE\": 7}'; exit 3\r\n",
      [&](std::string_view chunk) { output += chunk; }, [](std::int32_t) {});
  EXPECT_EQ(code, 3);
  EXPECT_EQ(output, "hello there\n> {\"DONE\": 7}\n");
  session.protocol.sendSimpleCommand("CLEANUP\r\n", "CLEANUP command failed");
  session.protocol.signOff();
}

TEST_F(WithRealWorker, TheDrainEndsTheWorkerAndPassesOnItsLastWords) {
  EXPECT_EQ(Failure([&] {
              session.protocol.sendSimpleCommand("RM gone.zip\r\n",
                                                 "failed to delete remote zip file");
            }),
            "failed to delete remote zip file");
  const size_t before = session.editor.size();
  session.protocol.drainWorkerOutput();
  EXPECT_FALSE(session.module.IsConnected());
  // The worker's own account of the failure, from its PRINT lines.
  std::string printed;
  for (size_t i = before; i < session.editor.size(); ++i) printed += session.editor[i];
  EXPECT_NE(printed.find("gone.zip"), std::string::npos) << printed;
}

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
