// "zsactl plot": the choice of vectors, gnuplot's commands, the images and the text it draws, and
// where it finds the raw file.
#include "zsactl/plot_command.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/text_lines.h"
#include "tests/support/sandbox.h"
#include "zsactl/ctl_arguments.h"
#include "zsactl/ctl_error.h"
#include "zsactl/job_info.h"

namespace {

// Two plots, as ngspice writes them in ASCII: a transient one and a complex AC one.
constexpr const char* kRawFile =
    "Title: * rc\nDate: today\nPlotname: Transient Analysis\nFlags: real\nNo. Variables: 4\n"
    "No. Points: 3\nVariables:\n\t0\ttime\ttime\n\t1\tv(in)\tvoltage\n\t2\tv(out)\tvoltage\n"
    "\t3\ti(v1)\tcurrent\nValues:\n"
    " 0\t0\n\t0\n\t0\n\t0\n\n 1\t1e-6\n\t1\n\t0.63\n\t-3.7e-4\n\n "
    "2\t2e-6\n\t1\n\t0.86\n\t-1.4e-4\n\n"
    "Title: * rc\nDate: today\nPlotname: AC Analysis\nFlags: complex\nNo. Variables: 3\n"
    "No. Points: 2\nVariables:\n\t0\tfrequency\tfrequency grid=3\n\t1\tv(out)\tvoltage\n"
    "\t2\ti(v1)\tcurrent\nValues:\n"
    " 0\t1e3,0\n\t0.6,-0.8\n\t0,-1e-6\n\n 1\t1e6,0\n\t0.03,-0.04\n\t0,-1e-3\n";

// Writes kRawFile into a new sandbox folder as rc.raw. The tests that go through DrawRawFile or
// RawFileFor need a path, not text.
std::string RawFile() {
  const std::string path = testsupport::NewFolder("raw") + "/rc.raw";
  testsupport::WriteFile(path, kRawFile);
  return path;
}

// Parses the same text in memory. The second argument names the file, and the parser's messages
// begin with that name.
std::vector<RawPlot> Plots() {
  return ParseRawFile(kRawFile, "rc.raw");
}

// The chosen vectors' names, plot by plot.
std::vector<std::vector<std::string>> Chosen(const std::vector<RawPlot>& plots,
                                             const std::vector<std::string>& names) {
  // Each choice holds a pointer to its plot and indices into that plot's vectors. Names are looked
  // up through both, so a failing comparison prints readable names.
  std::vector<std::vector<std::string>> chosen;
  for (const auto& choice : ChooseVectors(plots, names)) {
    chosen.emplace_back();
    // The indices count from the plot's first vector, its scale. The first chosen voltage is
    // therefore index 1, as the dozen-vectors test checks.
    for (const size_t index : choice.vectors)
      chosen.back().push_back(choice.plot->vectors[index].name);
  }
  return chosen;
}

TEST(PlotCommand, ChoosesTheNamedVectorsOrTheVoltages) {
  const auto plots = Plots();
  using Names = std::vector<std::vector<std::string>>;
  // With no names, each plot gives its voltage vectors and neither its scale nor its currents. The
  // transient plot gives v(in) and v(out); the AC plot gives only v(out), since it holds no v(in).
  EXPECT_EQ(Chosen(plots, {}), (Names{{"v(in)", "v(out)"}, {"v(out)"}}));
  // Names match without regard to case: "V(OUT)" picks v(out) in both plots.
  EXPECT_EQ(Chosen(plots, {"V(OUT)"}), (Names{{"v(out)"}, {"v(out)"}}));
  // A plot without the named vectors is left out.
  EXPECT_EQ(Chosen(plots, {"v(in)", "i(v1)"}), (Names{{"v(in)", "i(v1)"}, {"i(v1)"}}));
}

TEST(PlotCommand, UnknownVectorsAreNamedWithTheKnownOnes) {
  try {
    // Two of the three names are unknown. The message names both in the order given, then lists
    // each plot's vectors other than its scale.
    ChooseVectors(Plots(), {"v(out)", "v(x)", "time2"});
    ADD_FAILURE() << "no error";
  } catch (const CtlError& e) {
    // An unknown vector counts as a usage error, with the command line's exit code.
    EXPECT_EQ(e.code(), kExitUsage);
    EXPECT_EQ(std::string(e.what()),
              "zsactl plot: unknown vector \"v(x)\", \"time2\"; the raw file holds:\n"
              "  Transient Analysis: v(in) v(out) i(v1)\n  AC Analysis: v(out) i(v1)");
  }
}

TEST(PlotCommand, ComplexValuesAreDrawnAsMagnitudesOverALogarithmicFrequency) {
  const auto plots = Plots();
  // The default PlotOutput is used, and only v(out) is chosen, so each plot draws one curve.
  const std::string script = GnuplotScript(ChooseVectors(plots, {"v(out)"}), PlotOutput{});
  // |0.6 - 0.8j| = 1 and |0.03 - 0.04j| = 0.05 against the frequency's real part.
  EXPECT_NE(script.find("$plot2 << EOD\n1000 1\n1e+06 0.05\nEOD\n"), std::string::npos) << script;
  // The data blocks are numbered by the plots' order in the file. Each row holds the scale, then
  // the value, in gnuplot's number form, so 1e-6 appears as 1e-06.
  EXPECT_NE(script.find("$plot1 << EOD\n0 0\n1e-06 0.63\n2e-06 0.86\nEOD\n"), std::string::npos)
      << script;
  // Each plot gets its own section with a title of the plot's name and the raw file's title
  // without its "* ".
  const size_t ac = script.find("set title 'AC Analysis: rc'");
  ASSERT_NE(ac, std::string::npos) << script;
  const size_t transient = script.find("set title 'Transient Analysis: rc'");
  ASSERT_LT(transient, ac) << script;
  // The transient section switches the logarithmic x scale off before the AC section switches it
  // on, so one plot's axis setting never carries into the next.
  EXPECT_LT(script.find("unset logscale x\n", transient), ac) << script;
  EXPECT_NE(script.find("set logscale x\n", ac), std::string::npos);
  EXPECT_NE(script.find("title '|v(out)|'", ac), std::string::npos);
  // A complex vector's key shows it in bars, as a magnitude. The y label says so, with the unit of
  // the vector's kind.
  EXPECT_NE(script.find("set ylabel 'magnitude of voltage (V)'", ac), std::string::npos);
}

// Builds the words as they follow the program's name: the command "plot", the raw file, then the
// options. They are parsed as the command line is.
CtlArguments Arguments(const std::string& raw, const std::vector<std::string>& words) {
  std::vector<std::string> all = {"plot", raw};
  all.insert(all.end(), words.begin(), words.end());
  return ParseArguments(all);
}

// Runs the whole command from its arguments. Columns and rows stand for the terminal's size, 0 for
// none. Only what the command prints is returned; the notes stream is dropped.
std::string Draw(const std::string& raw, const std::vector<std::string>& words, int columns = 0,
                 int rows = 0) {
  const CtlArguments arguments = Arguments(raw, words);
  std::ostringstream out, notes;
  DrawRawFile(raw, VectorNamesFrom(arguments), PlotOutputFrom(arguments, columns, rows), out,
              notes);
  return out.str();
}

// The pixel size an image declares. Zero by zero stands for bytes that did not read as the
// expected format.
struct Size {
  unsigned width = 0;
  unsigned height = 0;
  bool operator==(const Size&) const = default;
};

// A file shorter than 24 bytes is refused before any offset is read. Anything under 24 bytes
// cannot hold the IHDR width and height.
Size PngSize(const std::string& bytes) {
  // The signature, then the IHDR chunk: length, "IHDR", width and height big-endian.
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
      bytes.compare(12, 4, "IHDR") != 0)
    return {};
  const auto word = [&](size_t at) {
    unsigned value = 0;
    // Reads four bytes big-endian. For example, the bytes 00 00 03 C0 give 3 × 256 + 192 = 960.
    for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  // The width is read from bytes 16 to 19, and the height from bytes 20 to 23.
  return {word(16), word(20)};
}

Size SvgSize(const std::string& text) {
  std::smatch match;
  // Takes the first svg tag whose width and height are plain integers, written in that order. A
  // width such as "960px" does not match and gives 0x0.
  if (!std::regex_search(text, match,
                         std::regex("<svg\\s[^>]*width=\"(\\d+)\"\\s+height=\"(\\d+)\"")))
    return {};
  return {static_cast<unsigned>(std::stoul(match[1])), static_cast<unsigned>(std::stoul(match[2]))};
}

TEST(PlotCommand, WritesPngAndSvgImagesOfTheExpectedSize) {
  const std::string raw = RawFile();
  const std::string folder = testsupport::NewFolder("images");
  struct Case {
    std::vector<std::string> words;
    Size size;  // one plot of the image per analysis drawn
  };
  // The width stays 960 and the height grows by 540 per analysis drawn. Both analyses give 1080.
  // Naming v(in), which only the transient plot holds, gives 540.
  const Case cases[] = {
      {{"--png", folder + "/both.png"}, {960, 1080}},
      {{"--png", folder + "/tran.png", "--vars", "v(in)"}, {960, 540}},
      {{"--svg", folder + "/both.svg"}, {960, 1080}},
      {{"--svg", folder + "/tran.svg", "--vars", "v(in)"}, {960, 540}},
  };
  for (const auto& c : cases) {
    // The path is the word after --png or --svg, so each case must list that option first.
    const std::string file = c.words[1];
    // On success, the command prints only the line naming the image it wrote.
    EXPECT_EQ(Draw(raw, c.words), "Wrote " + file + "\n");
    const std::string bytes = testsupport::ReadFile(file);
    const Size size = file.ends_with(".png") ? PngSize(bytes) : SvgSize(bytes);
    EXPECT_EQ(size, c.size) << file << ": " << size.width << "x" << size.height;
  }
}

TEST(PlotCommand, TheTextPlotFitsItsTerminal) {
  const std::string raw = RawFile();
  struct Case {
    // Columns and rows are what Draw passes as the terminal's size; width and lines are what each
    // page must come to.
    int columns, rows;
    size_t width, lines;
  };
  // Not a terminal: 80x24; a terminal keeps a line for the prompt.
  for (const Case& c : {Case{0, 0, 80, 24}, Case{100, 41, 100, 40}}) {
    const std::string text = Draw(raw, {"--vars", "v(out)"}, c.columns, c.rows);
    // Each page is exactly the case's height. That is 2 × 24 = 48 lines with no terminal, and 2 ×
    // 40 = 80 for a 100x41 terminal.
    const auto lines = platform::SplitLines(text);
    // One page per analysis.
    EXPECT_EQ(lines.size(), 2 * c.lines) << text;
    size_t widest = 0;
    for (const auto line : lines) widest = std::max(widest, line.size());
    EXPECT_LE(widest, c.width) << text;
    // The widest line lands within four columns of the width, 76 to 80 or 96 to 100. The plot uses
    // the room without running past it.
    EXPECT_GE(widest, c.width - 4) << text;
    // Pages are joined without a form feed, so a terminal shows them as plain lines.
    EXPECT_EQ(text.find('\f'), std::string::npos);
    EXPECT_NE(text.find("Transient Analysis: rc"), std::string::npos) << text;
    // The text plot, too, names a complex vector as its magnitude.
    EXPECT_NE(text.find("|v(out)|"), std::string::npos) << text;
  }
}

// Returns the CtlError's message, or "no error" if the action returned. Any other exception goes
// on to the test.
std::string FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const CtlError& e) {
    return e.what();
  }
  return "no error";
}

TEST(PlotCommand, AMissingGnuplotOrAFailingOneIsReported) {
  const std::string raw = RawFile();
  std::ostringstream out;
  // The last argument names the gnuplot program to run. One that cannot be found is reported by
  // that name, with the package that installs it.
  EXPECT_EQ(FailureOf([&] { DrawRawFile(raw, {}, PlotOutput{}, out, out, "no-such-gnuplot"); }),
            "zsactl plot: no-such-gnuplot is not installed; it draws the plots (sudo apt-get "
            "install gnuplot-nox)");
  EXPECT_EQ(FailureOf([&] {
              // An image in a folder that does not exist is refused, and the message names the
              // folder rather than the file.
              Draw(raw, {"--png", "/no/such/folder/x.png"});
            }),
            "zsactl plot: the folder /no/such/folder for the image does not exist");
  EXPECT_EQ(FailureOf([&] {
              // Asking for both image forms is refused, although the raw file itself is good.
              Draw(raw, {"--png", "a.png", "--svg", "a.svg"});
            }),
            "zsactl plot: --png and --svg exclude each other");
  EXPECT_EQ(FailureOf([&] {
              // A --vars of nothing but a comma names no vector and is refused.
              Draw(raw, {"--vars", ","});
            }),
            "zsactl plot: --vars needs vector names, such as v(out),v(in)");
  // A netlist is refused by its first line, which does not begin with "Title:".
  const std::string notRaw = testsupport::NewFolder("notraw") + "/rc.cir";
  testsupport::WriteFile(notRaw, "* rc\n.end\n");
  EXPECT_EQ(
      FailureOf([&] { Draw(notRaw, {}); }),
      "zsactl plot: " + notRaw + " is not an ngspice raw file: it does not begin with \"Title:\"");
}

TEST(PlotCommand, FindsTheRawFileOfAFileAFolderOrAJob) {
  const std::string folder = testsupport::NewFolder("results");
  // Stands in for asking the agent about a job and always throws. A case that reached it would
  // fail with "no agent" instead of the message expected, so the folder and file cases below never
  // take their argument for a job.
  const auto noJob = [](std::int64_t) -> std::string { throw CtlError(kExitNoAgent, "no agent"); };
  // A folder without a raw file gives a hint of how ngspice writes one.
  EXPECT_EQ(FailureOf([&] { RawFileFor(folder, noJob); }),
            "zsactl plot: there is no raw file in " + folder +
                " (ngspice writes one with \"-r FILE\" or \"write FILE\")");
  testsupport::WriteFile(folder + "/rc.cir", "* rc\n.end\n");
  testsupport::WriteFile(folder + "/old.raw", kRawFile);
  // old.raw is set an hour back, so rc.out is the more recently written raw file. rc.cir is not a
  // raw file at all.
  std::filesystem::last_write_time(
      folder + "/old.raw", std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  testsupport::WriteFile(folder + "/rc.out", kRawFile);
  // The folder's more recently written raw file wins whatever its extension, so rc.out is chosen
  // over old.raw.
  EXPECT_EQ(RawFileFor(folder, noJob), folder + "/rc.out");
  EXPECT_EQ(RawFileFor(folder + "/old.raw", noJob), folder + "/old.raw");
  // A word of digits is read as a job id and handed to the lookup. The path the lookup returns is
  // taken as it stands.
  EXPECT_EQ(RawFileFor("42",
                       [&](std::int64_t id) {
                         EXPECT_EQ(id, 42);
                         return folder + "/old.raw";
                       }),
            folder + "/old.raw");
  // A path that does not exist is reported the same way, whether it ends in .raw or names a
  // folder.
  EXPECT_EQ(FailureOf([&] { RawFileFor(folder + "/no-such.raw", noJob); }),
            "zsactl plot: there is no raw file " + folder + "/no-such.raw");
  EXPECT_EQ(FailureOf([&] { RawFileFor(folder + "/gone", noJob); }),
            "zsactl plot: there is no raw file " + folder + "/gone");
}

// The agent's local time of a moment some seconds from now.
std::string LocalTime(int secondsFromNow) {
  const std::time_t moment = std::time(nullptr) + secondsFromNow;
  char text[32];
  // Local time to whole seconds, in the form the JobInfo start and stop times of these tests take.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", std::localtime(&moment));
  return text;
}

void Touch(const std::string& file, int secondsFromNow) {
  // Sets the file's modification time relative to now; negative seconds put it in the past.
  std::filesystem::last_write_time(
      file, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(secondsFromNow));
}

// A job's own raw file: the one "-r" names, else one written while it ran; never a later run's.
TEST(PlotCommand, AJobsRawFileIsTheOneItWrote) {
  const std::string folder = testsupport::NewFolder("shared_results");
  testsupport::WriteFile(folder + "/first.raw", kRawFile);
  testsupport::WriteFile(folder + "/second.raw", kRawFile);
  testsupport::WriteFile(folder + "/rc.out", kRawFile);
  // The first job ran from -110 to -90 seconds and the second from -20 to -5. The times set here
  // put each file inside one job's run or after both.
  Touch(folder + "/first.raw", -100);  // during the first job
  Touch(folder + "/second.raw", -10);  // during the second job
  Touch(folder + "/rc.out", -10);      // written again by the second job
  // Builds job 7 in the shared folder, with the given status and command and times in seconds from
  // now.
  const auto job = [&](const std::string& status, const std::string& command, int start, int stop) {
    JobInfo info;
    info.id = 7;
    info.status = status;
    info.resultsFolder = folder;
    info.executable = command;
    info.started = LocalTime(start);
    info.stopped = LocalTime(stop);
    return info;
  };
  // A file named by "-r" or "--rawfile=" is looked for in the results folder. Without one, the raw
  // file written during the run is taken: first.raw at -100 lies in -110..-90, and second.raw at
  // -10 lies in -20..-5. rc.out, rewritten at -10, is refused for the job that stopped at -90.
  // noise.raw does not exist, and nothing was written in -60..-50, so those cases give nothing. An
  // empty status reads as "reserved".
  const struct {
    JobInfo job;
    std::optional<std::string> file;  // none: nothing to draw
    std::string error;                // when it refuses
  } cases[] = {
      {job("finished", "ngspice -b -r first.raw rc.cir", -110, -90), folder + "/first.raw", ""},
      {job("finished", "ngspice -b --rawfile=second.raw rc.cir", -20, -5), folder + "/second.raw",
       ""},
      // Without "-r": the raw file written while it ran.
      {job("finished", "ngspice -b rc.cir", -110, -90), folder + "/first.raw", ""},
      {job("finished", "ngspice -b rc.cir", -20, -5), folder + "/second.raw", ""},
      // Its file was written again by a later job.
      {job("finished", "ngspice -b -r rc.out rc.cir", -110, -90), std::nullopt,
       "zsactl plot: job 7's raw file " + folder +
           "/rc.out was written again after the job ended, by a later run into the same folder: "
           "the job's own waveforms are gone"},
      // A deck that writes no raw file.
      {job("finished", "ngspice -b -r noise.raw noise.cir", -110, -90), std::nullopt, ""},
      {job("finished", "ngspice -b noise.cir", -60, -50), std::nullopt, ""},
      {job("running", "ngspice -b -r first.raw rc.cir", -110, -90), std::nullopt,
       "zsactl plot: job 7 is running: only a finished job has waveforms of its own to draw"},
      {job("failed", "ngspice -b -r first.raw rc.cir", -110, -90), std::nullopt,
       "zsactl plot: job 7 failed: only a finished job has waveforms of its own to draw"},
      {job("", "", -110, -90), std::nullopt,
       "zsactl plot: job 7 is reserved: only a finished job has waveforms of its own to draw"},
  };
  // When the call throws, file stays unset, so a refusal also checks that no file was given. An
  // empty expected error stands for "no error".
  for (const auto& c : cases) {
    std::optional<std::string> file;
    const std::string error = FailureOf([&] { file = RawFileOfJob(c.job); });
    EXPECT_EQ(error, c.error.empty() ? "no error" : c.error) << c.job.executable;
    EXPECT_EQ(file, c.file) << c.job.executable;
  }
  // The text for a finished job whose raw file lookup gave nothing.
  EXPECT_EQ(NoWaveformsText(7),
            "job 7 finished without writing a raw file: no waveforms to draw (ngspice writes one "
            "with \"-r FILE\" or \"write FILE\")");
}

// A transient plot of the given voltages, each of the given values at every time point.
std::string RawText(const std::string& title, const std::vector<std::string>& voltages,
                    const std::vector<double>& scale) {
  // Written to a stream: literals joined to temporaries make GCC 12 report overlapping copies
  // (-Wrestrict) in a Release build.
  std::ostringstream out;
  // The scale "v-sweep" is itself of kind voltage. A choice of voltages that starts at index 1
  // thus leaves the scale out by its place, not its kind.
  out << "Title: " << title << "\nPlotname: DC transfer characteristic\nFlags: real\n"
      << "No. Variables: " << voltages.size() + 1 << "\nNo. Points: " << scale.size()
      << "\nVariables:\n\t0\tv-sweep\tvoltage\n";
  for (size_t i = 0; i < voltages.size(); ++i)
    out << "\t" << i + 1 << "\t" << voltages[i] << "\tvoltage\n";
  out << "Values:\n";
  for (size_t point = 0; point < scale.size(); ++point) {
    // The scale takes the given values. Each voltage with 0-based index i holds i × 0.5 at every
    // point, so a single v(out) is 0 throughout.
    out << " " << point << "\t" << std::to_string(scale[point]) << "\n";
    for (size_t i = 0; i < voltages.size(); ++i) out << "\t" << std::to_string(i * 0.5) << "\n";
  }
  const std::string text = out.str();
  return text;
}

TEST(PlotCommand, ManyVectorsAreCutToADozenWithANoteOnTheRest) {
  std::vector<std::string> names;
  for (int i = 1; i <= 30; ++i) names.push_back("v(n" + std::to_string(i) + ")");
  const auto plots = ParseRawFile(RawText("* gates", names, {0, 1, 2}), "gates.raw");
  // There are 30 voltages and no names, so only the first dozen are taken. The remaining 30 - 12 =
  // 18 are counted as left out.
  const auto choices = ChooseVectors(plots, {});
  ASSERT_EQ(choices.size(), 1u);
  EXPECT_EQ(choices[0].vectors.size(), kDefaultVectors);
  EXPECT_EQ(choices[0].vectors.front(), 1u);  // the first ones
  EXPECT_EQ(choices[0].leftOut, 18u);
  // The notice offers the next two left-out vectors, v(n13) and v(n14), as an example for --vars.
  EXPECT_EQ(LeftOutNotice(choices),
            "zsactl plot: DC transfer characteristic: drawing the first 12 of 30 vectors "
            "(voltage); 18 left out. Name the ones to draw with --vars, such as --vars "
            "v(n13),v(n14)\n");
  // Named vectors are drawn however many there are, and the notice stays away.
  const std::vector<std::string> many(names.begin(), names.begin() + 20);
  // Twenty named vectors are all drawn, past the dozen.
  const auto named = ChooseVectors(plots, many);
  EXPECT_EQ(named[0].vectors.size(), 20u);
  EXPECT_EQ(LeftOutNotice(named), "");
  // The rc plots hold fewer than a dozen voltages, so they give no notice.
  EXPECT_EQ(LeftOutNotice(ChooseVectors(Plots(), {})), "");
  // Through gnuplot: the notice beside the drawing.
  const std::string raw = testsupport::NewFolder("gates") + "/gates.raw";
  testsupport::WriteFile(raw, RawText("* gates", names, {0, 1, 2}));
  std::ostringstream out, notes;
  // With the default output, out holds the drawing and notes holds the notice. The drawing's key
  // shows v(n12) and no vector past it.
  DrawRawFile(raw, {}, PlotOutput{}, out, notes);
  EXPECT_NE(out.str().find("v(n12)"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("v(n13)"), std::string::npos) << out.str();
  EXPECT_EQ(notes.str(), LeftOutNotice(choices));
}

TEST(PlotCommand, ANestedSweepIsOneCurvePerOuterValue) {
  const struct {
    std::vector<double> scale;
    std::vector<size_t> restarts;
  } cases[] = {
      {{0, 1, 2, 0, 1, 2, 0, 1, 2}, {3, 6}},
      {{2, 1, 0, 2, 1, 0}, {3}},  // a falling inner sweep
      {{0, 0.5, 1, 1.5}, {}},     // one sweep
      {{1e3, 1e4, 1e5}, {}},      // a frequency
      {{0, 0, 1, 1}, {}},         // repeated points are no restart
      {{5}, {}},
  };
  for (const auto& c : cases) {
    RawVector scale{"v-sweep", "voltage", c.scale, {}};
    // A restart is an index where the scale steps against the direction it began in.
    // 0,1,2,0,1,2,0,1,2 restarts at 3 and 6. The falling 2,1,0,2,1,0 restarts at 3, where it
    // rises. Equal neighbours are no step, so 0,0,1,1 has none, and neither has a single point.
    EXPECT_EQ(SweepRestarts(scale), c.restarts);
  }
  // gnuplot joins no line across a blank line in the data.
  const auto plots = ParseRawFile(RawText("* nested", {"v(out)"}, {0, 1, 2, 0, 1, 2}), "n.raw");
  // Each restart becomes a blank line between data rows. The curve then breaks into one per outer
  // value instead of a line drawn back from 2 to 0.
  const std::string script = GnuplotScript(ChooseVectors(plots, {}), PlotOutput{});
  EXPECT_NE(script.find("$plot1 << EOD\n0 0\n1 0\n2 0\n\n0 0\n1 0\n2 0\nEOD\n"), std::string::npos)
      << script;
}

TEST(PlotCommand, TitlesKeepToWhatTheFontCanDraw) {
  const struct {
    std::string text;
    PlotFormat format;
    std::string drawable;
  } cases[] = {
      {"rc \x01"
       "filter\t\x1b[31m",
       PlotFormat::Terminal, "rc  filter  [31m"},
      {"bad \xff\xfe utf-8 \xc3", PlotFormat::Png, "bad ?? utf-8 ?"},
      {"\xed\x95\x9c\xea\xb5\xad \xf0\x9d\x84\x9e deck", PlotFormat::Png, "?? ? deck"},
      {"\xed\x95\x9c\xea\xb5\xad deck", PlotFormat::Terminal, "\xed\x95\x9c\xea\xb5\xad deck"},
      {"\xed\x95\x9c\xea\xb5\xad deck", PlotFormat::Svg, "\xed\x95\x9c\xea\xb5\xad deck"},
      {"\xc3\x9c\xd0\x9a\xce\xa9 \xe2\x88\x91 ok", PlotFormat::Png,
       "\xc3\x9c\xd0\x9a\xce\xa9 \xe2\x88\x91 ok"},  // Latin, Cyrillic, Greek, a symbol
  };
  // Control characters each become one space: \x01, the tab and the escape, so "[31m" is left as
  // text. In PNG, each invalid byte and each character the font lacks becomes one "?". Terminal
  // and SVG keep valid characters.
  for (const auto& c : cases) EXPECT_EQ(DrawableText(c.text, c.format), c.drawable) << c.text;

  // What the font lacks never reaches cairo: the image is the one of the title with "?".
  const std::string folder = testsupport::NewFolder("titles");
  // Writes a one-vector raw file with the given title and returns the bytes of its PNG.
  const auto image = [&](const std::string& title, const std::string& name) {
    const std::string raw = folder + "/" + name + ".raw";
    testsupport::WriteFile(raw, RawText(title, {"v(out)"}, {0, 1, 2}));
    const std::string png = folder + "/" + name + ".png";
    EXPECT_EQ(Draw(raw, {"--png", png}), "Wrote " + png + "\n");
    return testsupport::ReadFile(png);
  };
  // Identical images show that what the font lacks, and the stray byte, reached the drawing only
  // as "?".
  EXPECT_EQ(image("* \xed\x95\x9c\xea\xb5\xad \xf0\x9d\x84\x9e \xff deck", "korean"),
            image("* ?? ? ? deck", "asked"));
  // A long title of many-byte characters is cut between characters, to the terminal's width.
  std::string cyrillic;
  // Thirty two-byte characters make a 60-byte title.
  for (int i = 0; i < 30; ++i) cyrillic += "\xd0\x96";
  PlotOutput text;
  // Four of the 44 columns are not for the title, so it may take 40 characters.
  text.columns = 44;  // room for 40 characters
  const std::string script = GnuplotScript(
      ChooseVectors(ParseRawFile(RawText("* " + cyrillic, {"v(out)"}, {0, 1}), "long.raw"), {}),
      text);
  // "DC transfer characteristic: " is 28 characters and "..." is 3, leaving 40 - 31 = 9 title
  // characters. That is 18 bytes, cut between characters rather than inside one.
  EXPECT_NE(
      script.find("set title 'DC transfer characteristic: " + cyrillic.substr(0, 18) + "...'\n"),
      std::string::npos)
      << script;
}

}  // namespace
