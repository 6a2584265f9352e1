/*
 * Runs a command to its end under a time bound, and turns the outcome into a short reason for the
 * user. RunShortCommand starts the child and reads its output until the output ends or the
 * deadline passes. It then ends the child and records the exit code and the tail of standard
 * error. Reason and LastErrorLines read those fields back in order: a start failure first, then
 * the command's own error text, then the time-out or the exit code.
 */
#include "suite/short_command.h"

#include "paths/paths.h"
#include "paths/trim.h"
#include "platform/marked_text.h"
#include "platform/pipe_child.h"
#include "platform/text_lines.h"

std::string ShortCommandResult::Reason() const {
  if (startError != 0) return SystemErrorText(startError);
  const std::string lastWords = Trim(errors);
  if (!lastWords.empty())
    return platform::MarkUtf8(std::string(platform::SplitLines(lastWords).back()));
  if (!finished) return "no answer within " + std::to_string(allowed.count()) + " seconds";
  return "it ended with exit code " + std::to_string(exitCode);
}

std::string ShortCommandResult::LastErrorLines(size_t count) const {
  const std::string said = Trim(errors);
  const std::vector<std::string_view> lines = platform::SplitLines(said);
  // With no usable error text, Reason supplies the start failure, time-out or exit code.
  if (startError != 0 || lines.empty() || lines.back().empty()) return Reason();
  std::string text;
  // Takes the last count lines: with 5 lines and count 3 it starts at index 2; with fewer lines
  // than count it starts at 0.
  for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
    text += std::string(lines[i]) + (i + 1 < lines.size() ? "\n" : "");
  return platform::MarkUtf8(text);
}

ShortCommandResult RunShortCommand(const std::vector<std::string>& arguments,
                                   std::chrono::seconds allowed) {
  ShortCommandResult result;
  result.allowed = allowed;
  auto child = platform::PipeChild::Start(arguments, std::nullopt, result.startError);
  if (!child) return result;
  const auto deadline = platform::PipeChild::Clock::now() + allowed;
  int error = 0;
  platform::PipeChild::ReadResult read;
  // Anything but Data, that is the end of output, the deadline or an error, stops the reading.
  while ((read = child->ReadOutput(result.output, deadline, error)) ==
         platform::PipeChild::ReadResult::Data) {
  }
  // With its output ended it is about to exit; a command that hangs on is ended at once.
  const bool outputEnded = read == platform::PipeChild::ReadResult::End;
  child->End(outputEnded ? std::chrono::seconds(5) : std::chrono::seconds(0));
  // A command that was cut off counts as unfinished, even when it then has an exit code.
  result.finished = outputEnded && child->ExitCode().has_value();
  // The value is -1 when no exit code is known.
  result.exitCode = child->ExitCode().value_or(-1);
  result.errors = child->ErrorTail();
  return result;
}
