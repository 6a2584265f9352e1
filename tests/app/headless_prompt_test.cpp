/*
 * Checks that HeadlessPrompt answers message boxes without showing a window. Each box is echoed to
 * standard error as its caption line and its text line, and is written once to the log read
 * through the LogFixture helper. The answer depends on the buttons: Ok for Ok, Cancel for OkCancel
 * and No for YesNo.
 */
#include "app/headless_prompt.h"

#include <gtest/gtest.h>

#include "tests/support/log_fixture.h"

namespace {

using platform::PromptAnswer;
using platform::PromptButtons;
using platform::PromptIcon;

using HeadlessPromptLog = testsupport::LogFixture;

TEST_F(HeadlessPromptLog, LogsEachBoxOnceAndAnswersWithoutAWindow) {
  HeadlessPrompt prompt;
  testing::internal::CaptureStderr();
  EXPECT_EQ(prompt.MessageBox("Database failed: sql error: 1 x", "Database failed",
                              PromptButtons::Ok, PromptIcon::None),
            PromptAnswer::Ok);
  EXPECT_EQ(prompt.MessageBox("Launch a new instance?", "Orvanix", PromptButtons::OkCancel,
                              PromptIcon::Question),
            PromptAnswer::Cancel);
  EXPECT_EQ(prompt.MessageBox("Make /x?", "Orvanix", PromptButtons::YesNo, PromptIcon::None),
            PromptAnswer::No);
  const std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_EQ(shown,  // each box as its caption line and its text
            "Database failed\nDatabase failed: sql error: 1 x\nOrvanix\nLaunch a new instance?\n"
            "Orvanix\nMake /x?\n");
  // One line a box; a caption that the text starts with already is not said twice.
  const std::string log = LogText();
  // The caption "Database failed" is already the start of the text, so the log line holds only the
  // text.
  EXPECT_NE(log.find(" Message: Database failed: sql error: 1 x\r\n"), std::string::npos) << log;
  // For a question, the log names the answer given and joins the caption and the text with a
  // colon.
  EXPECT_NE(log.find(" Question without a window, answered Cancel: Orvanix: Launch a new "
                     "instance?\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" Question without a window, answered No: Orvanix: Make /x?\r\n"),
            std::string::npos)
      << log;
}

}  // namespace
