#pragma once
// "zsactl plot": finds the raw file of a job or a results folder, reads it, and has gnuplot draw
// the chosen vectors in the terminal or into an image.
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "zsactl/gnuplot_script.h"

struct CtlArguments;
struct JobInfo;

// The raw file in a results folder: the most recently written file there that begins as one.
// Throws CtlError (kExitJobFailed) when there is none.
std::string RawFileIn(const std::string& folder);

// The raw file that a finished job wrote into its results folder: the one its command line names
// with "-r FILE" (ngspice), else the newest raw file written while it ran. nullopt when it wrote
// none. Throws CtlError (kExitJobFailed) when the job has not finished, or when its file was
// written again after the job ended (by a later run into the same folder).
std::optional<std::string> RawFileOfJob(const JobInfo& job);
// Why a finished job has nothing to plot.
std::string NoWaveformsText(std::int64_t id);

// The raw file that "zsactl plot TARGET" names: TARGET itself when it is a file, the one in it when
// it is a folder, else (a number) the one that job wrote, which rawFileOfJob finds. Throws
// CtlError for a target that is none of them.
std::string RawFileFor(const std::string& target,
                       const std::function<std::string(std::int64_t)>& rawFileOfJob);

// Where the plot goes (--png FILE, --svg FILE, else the text of columns x rows) and which
// vectors (--vars NAME,…; none: the default choice). Throws CtlError (kExitUsage).
PlotOutput PlotOutputFrom(const CtlArguments& arguments, int columns, int rows);
std::vector<std::string> VectorNamesFrom(const CtlArguments& arguments);

// Reads the raw file and draws it with gnuplot (the program of that name on PATH); the text of a
// terminal plot goes to out, notes on what was left out to notes. Throws CtlError when the file
// cannot be read or parsed, when a name is unknown, and when gnuplot is missing or fails.
void DrawRawFile(const std::string& rawFile, const std::vector<std::string>& names,
                 const PlotOutput& output, std::ostream& out, std::ostream& notes,
                 const std::string& gnuplot = "gnuplot");
// Runs gnuplot on the script: the text of a terminal plot goes to out, and for an image a line
// that names it. Throws CtlError when gnuplot is missing, fails or writes no image.
void DrawScript(const std::string& script, const PlotOutput& output, std::ostream& out,
                const std::string& gnuplot = "gnuplot");
