/*
 * Finds the raw waveform file to draw and has gnuplot draw it. RawFileFor resolves a target that
 * is a file, a folder (its newest raw file) or a job id handed to the caller's function, such as
 * one built on RawFileOfJob, which accepts only files written while the job ran. PlotOutputFrom
 * and VectorNamesFrom turn arguments into output settings and names; DrawRawFile reads the file,
 * chooses vectors and passes the script to DrawScript, which runs gnuplot and prints tidied text
 * or checks the image.
 */
#include "zsactl/plot_command.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "platform/pipe_child.h"
#include "platform/process.h"
#include "platform/text_lines.h"
#include "zsactl/ctl_arguments.h"
#include "zsactl/ctl_error.h"
#include "zsactl/job_info.h"

namespace {

namespace fs = std::filesystem;

bool BeginsAsRawFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  char start[8] = {};
  file.read(start, sizeof start);
  // Only the bytes actually read are checked, so a file shorter than eight bytes is judged on what
  // it has.
  return LooksLikeRawFile(std::string_view(start, static_cast<size_t>(file.gcount())));
}

// Seconds since 1970 of an agent's local time ("2024-05-01T10:20:30").
std::optional<std::time_t> LocalSeconds(const std::string& time) {
  std::tm parts{};
  // The %*c skips the one separator between date and time, whatever it is; all six fields must be
  // read.
  if (std::sscanf(time.c_str(), "%4d-%2d-%2d%*c%2d:%2d:%2d", &parts.tm_year, &parts.tm_mon,
                  &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec) != 6)
    return std::nullopt;
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  // Lets mktime decide whether daylight saving applies; -1 from mktime means the time cannot be
  // represented.
  parts.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&parts);
  if (seconds == -1) return std::nullopt;
  return seconds;
}

std::optional<std::time_t> WrittenAt(const fs::path& file) {
  std::error_code error;
  const auto time = fs::last_write_time(file, error);
  if (error) return std::nullopt;
  // Converted to system-clock seconds so it compares directly with the job times from
  // LocalSeconds.
  return std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(time));
}

// The raw file a simulator command line names: ngspice's "-r FILE" or "--rawfile=FILE".
std::optional<std::string> RawFileOption(const std::string& commandLine) {
  const std::vector<std::string> words = platform::SplitCommandLine(commandLine);
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "-r" && i + 1 < words.size()) return words[i + 1];
    if (words[i].starts_with("--rawfile=")) return words[i].substr(10);
  }
  return std::nullopt;
}

// gnuplot's text output; throws CtlError when it cannot start or reports a failure.
std::string RunGnuplot(const std::string& program, const std::string& script) {
  int error = 0;
  auto child = platform::PipeChild::Start({program}, std::nullopt, error);
  if (!child) {
    // ENOENT means the program was not found, which gets its own message.
    if (error == ENOENT)
      throw CtlError(
          kExitJobFailed,
          "zsactl plot: " + program +
              " is not installed; it draws the plots (sudo apt-get install gnuplot-nox)");
    throw CtlError(kExitJobFailed,
                   "zsactl plot: " + program + " could not be started: " + std::strerror(error));
  }
  // gnuplot reads its commands as they come and writes nothing until the last "plot", so the
  // whole script can go in before its output is read.
  const bool written = child->Write(script.data(), script.size(), error);
  // Closing input ends gnuplot's command stream, so it finishes and the read loop below reaches
  // the end of its output.
  child->CloseInput();
  std::string output;
  while (child->ReadOutput(output, std::nullopt, error) == platform::PipeChild::ReadResult::Data) {
  }
  child->End(platform::PipeChild::kGrace);
  std::string complaint = child->ErrorTail();
  // Blank lines at both ends of the error text are cut; text of only newlines becomes empty.
  complaint.erase(0, complaint.find_first_not_of('\n'));
  complaint.erase(complaint.find_last_not_of('\n') + 1);
  if (!written || child->ExitCode().value_or(1) != 0)
    throw CtlError(kExitJobFailed, "zsactl plot: " + program + " failed" +
                                       (complaint.empty() ? std::string(".") : ":\n" + complaint));
  return output;
}

// gnuplot's text pages (each begins with a form feed, its last line without a line feed) as
// lines, without the blanks at their ends.
std::string TidyText(const std::string& text) {
  std::string tidy;
  size_t start = 0;
  while (start < text.size()) {
    const size_t feed = std::min(text.find('\f', start), text.size());
    for (const std::string_view line :
         platform::SplitLines(std::string_view(text).substr(start, feed - start))) {
      // Trailing spaces are cut; a line of only spaces becomes empty because npos + 1 wraps to
      // zero.
      tidy += line.substr(0, line.find_last_not_of(' ') + 1);
      tidy += '\n';
    }
    start = feed + 1;
  }
  return tidy;
}

std::string ImageFile(const CtlArguments& arguments, const std::string& option) {
  // Dereferences the value, so it is called only for an option that is present.
  const std::string file = *arguments.value(option);
  if (file.empty() || file.find_first_of("\r\n") != std::string::npos)
    throw CtlError(kExitUsage, "zsactl plot: --" + option + " needs a file name on one line");
  // The folder is checked before gnuplot runs, so a missing folder fails as a usage error, not a
  // failed plot.
  const fs::path path = fs::absolute(file).lexically_normal();
  std::error_code error;
  if (!fs::is_directory(path.parent_path(), error))
    throw CtlError(kExitUsage, "zsactl plot: the folder " + path.parent_path().string() +
                                   " for the image does not exist");
  return path.string();
}

}  // namespace

std::string RawFileIn(const std::string& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error))
    throw CtlError(kExitJobFailed, "zsactl plot: the results folder " + folder + " does not exist");
  std::optional<fs::path> newest;
  fs::file_time_type newestTime;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (!entry.is_regular_file(error) || !BeginsAsRawFile(entry.path())) continue;
    const auto time = entry.last_write_time(error);
    // Equal write times go to the path that sorts first, so the choice does not depend on
    // directory order.
    if (!newest || time > newestTime || (time == newestTime && entry.path() < *newest)) {
      newest = entry.path();
      newestTime = time;
    }
  }
  if (!newest)
    throw CtlError(kExitJobFailed, "zsactl plot: there is no raw file in " + folder +
                                       " (ngspice writes one with \"-r FILE\" or \"write FILE\")");
  return newest->string();
}

std::optional<std::string> RawFileOfJob(const JobInfo& job) {
  const std::string name = "zsactl plot: job " + std::to_string(job.id);
  // A failed job is named as failed; any other unfinished status is named by its status text.
  if (job.status != "finished")
    throw CtlError(kExitJobFailed,
                   name + (job.status == "failed" ? " failed" : " is " + job.statusText()) +
                       ": only a finished job has waveforms of its own to draw");
  if (job.resultsFolder.empty()) throw CtlError(kExitJobFailed, name + " has no results folder");
  const auto started = LocalSeconds(job.started), stopped = LocalSeconds(job.stopped);
  if (!started || !stopped)
    throw CtlError(kExitJobFailed, name + " has no start or stop time in the agent's records");
  // The times are whole seconds; a file written in the job's last second is still its own.
  const auto duringJob = [&](const fs::path& file) {
    const auto written = WrittenAt(file);
    return written && *written >= *started && *written < *stopped + 2;
  };
  if (const auto named = RawFileOption(job.executable)) {
    fs::path file(*named);
    // A relative name is looked up by its file name alone in the results folder, whatever folders
    // it named.
    if (file.is_relative()) file = fs::path(job.resultsFolder) / file.filename();
    std::error_code error;
    // A named file that is missing means no waveforms, not an error; one written outside the job's
    // time is an error.
    if (!fs::is_regular_file(file, error)) return std::nullopt;
    if (!duringJob(file))
      throw CtlError(kExitJobFailed,
                     name + "'s raw file " + file.string() +
                         " was written again after the job ended, by a later run into the same "
                         "folder: the job's own waveforms are gone");
    return file.string();
  }
  std::error_code error;
  std::optional<fs::path> newest;
  for (const auto& entry : fs::directory_iterator(job.resultsFolder, error)) {
    if (!entry.is_regular_file(error) || !BeginsAsRawFile(entry.path()) || !duringJob(entry.path()))
      continue;
    if (!newest || *WrittenAt(entry.path()) > *WrittenAt(*newest)) newest = entry.path();
  }
  if (!newest) return std::nullopt;
  return newest->string();
}

std::string NoWaveformsText(std::int64_t id) {
  return "job " + std::to_string(id) +
         " finished without writing a raw file: no waveforms to draw (ngspice writes one with "
         "\"-r FILE\" or \"write FILE\")";
}

std::string RawFileFor(const std::string& target,
                       const std::function<std::string(std::int64_t)>& rawFileOfJob) {
  std::error_code error;
  // A regular file is returned as given without checking its contents; a file or folder named like
  // a job id wins over the id.
  if (fs::is_regular_file(target, error)) return target;
  if (fs::is_directory(target, error)) return RawFileIn(target);
  if (IsJobId(target)) return rawFileOfJob(std::stoll(target));
  throw CtlError(kExitUsage, "zsactl plot: there is no raw file " + target);
}

PlotOutput PlotOutputFrom(const CtlArguments& arguments, int columns, int rows) {
  PlotOutput output;
  const bool png = arguments.value("png").has_value();
  const bool svg = arguments.value("svg").has_value();
  if (png && svg) throw CtlError(kExitUsage, "zsactl plot: --png and --svg exclude each other");
  if (png || svg) {
    output.format = png ? PlotFormat::Png : PlotFormat::Svg;
    output.file = ImageFile(arguments, png ? "png" : "svg");
  } else if (columns > 0 && rows > 0) {
    // One line less than the terminal holds, for the prompt that follows.
    output.columns = columns;
    // At least ten rows are used: 24 terminal rows give 23, 5 rows give 10.
    output.rows = std::max(rows - 1, 10);
  }
  return output;
}

std::vector<std::string> VectorNamesFrom(const CtlArguments& arguments) {
  std::vector<std::string> names;
  const std::string list = arguments.value("vars").value_or("");
  size_t start = 0;
  // Splits on commas and skips empty items, so "v(out),,v(in)," gives two names.
  while (start <= list.size() && !list.empty()) {
    const size_t comma = std::min(list.find(',', start), list.size());
    if (comma > start) names.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  // Giving --vars with nothing but commas is a usage error, while leaving it out means no names.
  if (arguments.value("vars") && names.empty())
    throw CtlError(kExitUsage, "zsactl plot: --vars needs vector names, such as v(out),v(in)");
  return names;
}

void DrawRawFile(const std::string& rawFile, const std::vector<std::string>& names,
                 const PlotOutput& output, std::ostream& out, std::ostream& notes,
                 const std::string& gnuplot) {
  std::vector<RawPlot> plots;
  try {
    plots = ReadRawFile(rawFile);
  } catch (const RawFileError& e) {
    throw CtlError(kExitJobFailed, std::string("zsactl plot: ") + e.what());
  }
  const std::vector<PlotChoice> choices = ChooseVectors(plots, names);
  // The notice is flushed before gnuplot runs, so it appears ahead of the plot.
  notes << LeftOutNotice(choices) << std::flush;
  DrawScript(GnuplotScript(choices, output), output, out, gnuplot);
}

void DrawScript(const std::string& script, const PlotOutput& output, std::ostream& out,
                const std::string& gnuplot) {
  const std::string text = RunGnuplot(gnuplot, script);
  // For an image, success means the file exists after gnuplot ends; terminal text is tidied before
  // printing.
  if (output.format == PlotFormat::Terminal)
    out << TidyText(text);
  else if (!fs::is_regular_file(output.file))
    throw CtlError(kExitJobFailed, "zsactl plot: gnuplot did not write " + output.file);
  else
    out << "Wrote " << output.file << "\n";
}
