/*
 * Tests LogInbox, a hidden window that receives probes sent as the agent's editor log channel
 * sends them. Send builds a TProbe for the window from a given sender handle. The tests then flush
 * the inbox, take the lines it collected, and check which probe files are left in the temp folder.
 */
#include "zsactl/log_inbox.h"

#include <gtest/gtest.h>

#include "core/text_file.h"
#include "paths/paths.h"
#include "platform/files.h"
#include "platform/marked_text.h"
#include "probe/probe.h"
#include "tests/support/sandbox.h"

namespace {

using namespace std::chrono_literals;

// Sends a probe to the window as the agent's editor log channel does.
void Send(ProbeType type, const std::string& payload, platform::WindowHandle sender,
          platform::WindowHandle window) {
  TProbe probe;
  probe.target = ProbeTargetSchematic;
  probe.type = type;
  probe.name = "ZSA";
  probe.payload = payload;
  ASSERT_TRUE(probe.Send(sender, nullptr, &window));
}

bool Exists(const std::string& marked) {
  return platform::KindOf(platform::PlainUtf8(marked)) != platform::EntryKind::Missing;
}

TEST(LogInbox, TakesTheLogLinesOfItsSenderInOrderAndTheirFiles) {
  auto inbox = LogInbox::Open();
  ASSERT_TRUE(inbox);
  EXPECT_FALSE(platform::IsWindowVisible(inbox->handle()));  // never taken for an editor
  // Only probes from sender 41 should be taken; the one from 42 must stay where it is.
  inbox->acceptFrom(41);
  for (int i = 1; i <= 20; ++i)
    Send(ProbeLogEvent, "line " + std::to_string(i), 41, inbox->handle());
  // Another sender's probe is left for the application it was meant for.
  Send(ProbeLogEvent, "not ours", 42, inbox->handle());
  inbox->flush();
  std::vector<std::string> lines = inbox->take(0ms);
  ASSERT_EQ(lines.size(), 20u);
  for (int i = 1; i <= 20; ++i) EXPECT_EQ(lines[i - 1], "line " + std::to_string(i));
  // Only the other sender's probe file is left.
  const auto left = ListMatching(Join(TempFolder(), "~tprobe*.tmp"));
  ASSERT_EQ(left.size(), 1u);
  const std::string path = platform::PlainUtf8(Join(TempFolder(), left[0]));
  EXPECT_NE(testsupport::ReadFile(path).find("not ours"), std::string::npos);
  platform::RemoveFile(path);
  EXPECT_TRUE(inbox->take(50ms).empty());
}

TEST(LogInbox, RemovesTheScriptOfATclProbeAndShowsNothing) {
  auto inbox = LogInbox::Open();
  ASSERT_TRUE(inbox);
  const std::string script = UniqueTempFile("ZSA");
  ASSERT_TRUE(Exists(script));
  // The payload of a Tcl run probe is a script path: the inbox deletes that file and yields no
  // line for it, only for the log probe that follows.
  Send(cnProbeRunTcl, script, 0, inbox->handle());
  Send(ProbeLogEvent, "after", 0, inbox->handle());
  inbox->flush();
  EXPECT_EQ(inbox->take(0ms), std::vector<std::string>{"after"});
  EXPECT_FALSE(Exists(script));
}

}  // namespace
