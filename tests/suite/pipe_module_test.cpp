#include "suite/pipe_module.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/system.h"
#include "tests/support/sandbox.h"

namespace {

using namespace std::chrono_literals;

// A worker played by a shell script (without single quotes).
ConnectionInfo LocalWorker(const std::string& script) {
  return {"", "/bin/sh -c '" + script + "'", "", true, "HELLOZSA"};
}

std::string Receive(TPipeModule& module, int capacity) {
  std::vector<char> buffer(static_cast<size_t>(capacity));
  std::string error;
  const int n = module.Recv(buffer.data(), capacity, error);
  return n > 0 ? std::string(buffer.data(), static_cast<size_t>(n)) : "<" + error + ">";
}

// Whether the process still runs (a zombie waiting for its parent does not).
bool Running(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

TEST(PipeModule, SkipsWhatComesBeforeTheGreetingAndHandsOutOneLineAtATime) {
  TPipeModule module(
      LocalWorker("printf \"Welcome to the host\\r\\nHELLOZSA\\r\\n{\\\"VERSION\\\": "
                  "\\\"2019.2\\\"}\\nab\\ncdef\\n\""));
  std::vector<std::string> logged;
  module.SetLogCallback([&](const std::string& text) { logged.push_back(text); });
  std::string message;
  ASSERT_TRUE(module.InitConnection({}, message)) << message;
  EXPECT_TRUE(message.starts_with("Connected to the worker on this computer")) << message;
  EXPECT_EQ(logged, std::vector<std::string>{"Welcome to the host\n"});
  EXPECT_EQ(Receive(module, 4096), "{\"VERSION\": \"2019.2\"}\n");
  EXPECT_EQ(Receive(module, 1), "a");
  EXPECT_EQ(Receive(module, 4096), "b\n");
  EXPECT_EQ(Receive(module, 3), "cde");
  EXPECT_EQ(Receive(module, 4096), "f\n");
  EXPECT_EQ(Receive(module, 4096),
            "<The worker on this computer (" + platform::HostName() + ") ended the connection>");
  EXPECT_FALSE(module.IsConnected());
}

TEST(PipeModule, CarriesBytesBothWaysWithTheGivenEnvironment) {
  TPipeModule module(LocalWorker("echo HELLOZSA; echo \"$ZSA_PROBE\"; exec cat"));
  const std::wstring block = L"ZSA_PROBE=z\u00F6e\0PATH=/usr/bin:/bin\0";
  std::string message, error;
  ASSERT_TRUE(module.InitConnection({block.begin(), block.end()}, message)) << message;
  EXPECT_EQ(Receive(module, 4096),
            "z\xC3\xB6"
            "e\n");
  const std::string data(100000, 'x');  // both pipes hold it: nobody reads while it is sent
  ASSERT_TRUE(module.Send(data.data(), data.size(), error)) << error;
  std::string back;
  // As a download asks: never more than what is still to come.
  while (back.size() < data.size())
    back += Receive(module, static_cast<int>(std::min<size_t>(4095, data.size() - back.size())));
  EXPECT_EQ(back, data);
  EXPECT_TRUE(module.IsConnected());
}

TEST(PipeModule, FileContentsComeInWholePiecesAndGoInBlocksBeforeAnyReply) {
  TPipeModule module(LocalWorker("echo HELLOZSA; exec cat"));
  std::string message, error;
  ASSERT_TRUE(module.InitConnection({}, message)) << message;
  module.SetReceiveTimeout(5s);  // bytes that never left would fail the test, not hang it
  // Pieces held back for a block still reach the worker before a reply is awaited.
  for (const char* piece : {"ab\ncd", "\nef", "gh\n"})
    ASSERT_TRUE(module.SendPart(piece, std::strlen(piece), error)) << error;
  std::vector<char> buffer(8);
  ASSERT_EQ(module.RecvData(buffer.data(), 7, error), 7) << error;
  EXPECT_EQ(std::string(buffer.data(), 7), "ab\ncd\ne");
  EXPECT_EQ(Receive(module, 4096), "fgh\n");
  // Send hands over what waits together with its own bytes.
  ASSERT_TRUE(module.SendPart("1\n", 2, error)) << error;
  ASSERT_TRUE(module.Send("2\n", 2, error)) << error;
  EXPECT_EQ(Receive(module, 4096), "1\n");
  EXPECT_EQ(Receive(module, 4096), "2\n");
}

TEST(PipeModule, ACommandsOutputComesAsManyWholeLinesAsHaveCome) {
  TPipeModule module(
      LocalWorker("echo HELLOZSA; printf \"a\\nb\\nc\"; read x; printf \"d\\nefgh\\n\"; read y"));
  std::string message, error;
  ASSERT_TRUE(module.InitConnection({}, message)) << message;
  module.SetReceiveTimeout(5s);
  const auto receiveLines = [&](int capacity) {
    std::vector<char> buffer(static_cast<size_t>(capacity));
    const int n = module.RecvLines(buffer.data(), capacity, error);
    return n > 0 ? std::string(buffer.data(), static_cast<size_t>(n)) : "<" + error + ">";
  };
  EXPECT_EQ(receiveLines(4096), "a\nb\n");  // the unfinished line waits
  ASSERT_TRUE(module.Send("x\n", 2, error)) << error;
  EXPECT_EQ(receiveLines(3), "cd\n");
  EXPECT_EQ(receiveLines(3), "efg");  // a line longer than the capacity comes in pieces
  EXPECT_EQ(receiveLines(3), "h\n");
}

TEST(PipeModule, AWorkerThatDoesNotGreetFailsWithItsLastError) {
  const struct {
    const char* commandLine;
    std::string message;
  } cases[] = {
      {"echo python3: not found >&2; exit 127", "The worker on this computer (" +
                                                    platform::HostName() +
                                                    ") ended the connection: python3: not found"},
      {"echo waiting >&2; read line", "The worker on this computer (" + platform::HostName() +
                                          ") sent nothing for 1 seconds: waiting"},
  };
  for (const auto& c : cases) {
    TPipeModule module(LocalWorker(c.commandLine), 1s);
    std::string message;
    EXPECT_FALSE(module.InitConnection({}, message));
    EXPECT_EQ(message, c.message);
    EXPECT_FALSE(module.IsConnected());
  }
}

TEST(PipeModule, ARemoteWorkerNamesItsHost) {
  // An ssh that cannot run at all still names the host the worker was to run on.
  TPipeModule module({"user@simhost.invalid", "true", "", false, "HELLOZSA"}, 5s);
  std::string message;
  EXPECT_FALSE(module.InitConnection({}, message));
  EXPECT_NE(message.find("The worker on simhost.invalid"), std::string::npos) << message;
}

TEST(PipeModule, AReceiveTimeoutBoundsTheWaitForAReply) {
  TPipeModule module(LocalWorker("echo HELLOZSA; read line"));
  std::string message;
  ASSERT_TRUE(module.InitConnection({}, message)) << message;
  module.SetReceiveTimeout(1s);
  EXPECT_EQ(Receive(module, 4096), "<The worker on this computer (" + platform::HostName() +
                                       ") sent nothing for 1 seconds>");
}

TEST(PipeModule, EndingTheConnectionEndsWhatTheWorkerStarted) {
  const std::string pidFile = testsupport::NewFolder("ending") + "/pid";
  std::string backgroundPid;
  {
    // The worker ignores the end of its input; its group is ended after the grace time.
    TPipeModule module(
        LocalWorker("sleep 300 & echo $! > \"" + pidFile + "\"; echo HELLOZSA; exec sleep 300"));
    std::string message;
    ASSERT_TRUE(module.InitConnection({}, message)) << message;
    backgroundPid = testsupport::ReadFile(pidFile);
    while (!backgroundPid.empty() && backgroundPid.back() == '\n') backgroundPid.pop_back();
    ASSERT_TRUE(Running(backgroundPid));
  }
  EXPECT_FALSE(Running(backgroundPid));
}

// A cancel ends the worker from another thread while the run's thread waits for its output.
TEST(PipeModule, EndNowFromAnotherThreadEndsTheWaitForAReply) {
  TPipeModule module(LocalWorker("echo HELLOZSA; exec sleep 300"));
  std::string message;
  ASSERT_TRUE(module.InitConnection({}, message)) << message;
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    module.EndNow();
  });
  EXPECT_EQ(Receive(module, 4096),
            "<The worker on this computer (" + platform::HostName() + ") ended the connection>");
  canceller.join();
  EXPECT_FALSE(module.IsConnected());
}

}  // namespace
