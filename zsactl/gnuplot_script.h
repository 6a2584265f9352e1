#pragma once
// What "zsactl plot" asks gnuplot to draw: the chosen vectors of a raw file's plots against their
// scale, in the terminal's text or as a PNG or SVG image.
#include <string>
#include <vector>

#include "zsactl/raw_file.h"

enum class PlotFormat { Terminal, Png, Svg };

struct PlotOutput {
  PlotFormat format = PlotFormat::Terminal;
  std::string file;  // the image, for Png and Svg
  int columns = 80;  // the text's size, for Terminal
  int rows = 24;
};

// An image holds the plots one above the other, each this big.
constexpr int kImageWidth = 960;
constexpr int kImageHeightPerPlot = 540;

// The vectors to draw of one plot, by their index in it (never its scale, index 0).
struct PlotChoice {
  const RawPlot* plot = nullptr;
  std::vector<size_t> vectors;
};

// Every plot with points that holds one of the names (compared without case), with those of its
// vectors; without names, each plot's voltages (all its vectors when it has none). Throws CtlError
// (kExitUsage) for a name that no plot holds, naming the vectors there are, and (kExitJobFailed)
// when nothing is left to draw.
std::vector<PlotChoice> ChooseVectors(const std::vector<RawPlot>& plots,
                                      const std::vector<std::string>& names);

// gnuplot's commands with the data inline; complex values are drawn as their magnitude, and a
// frequency scale is logarithmic.
std::string GnuplotScript(const std::vector<PlotChoice>& choices, const PlotOutput& output);

// The pieces of a script, for plots of other shapes: a gnuplot string, a number, the unit of a
// vector's type (" (s)"), and the terminal and output for so many plots one above the other.
std::string GnuplotQuoted(const std::string& text);
void AppendGnuplotNumber(std::string& text, double value);
std::string GnuplotUnit(const std::string& type);
std::string GnuplotTerminal(const PlotOutput& output, size_t plots);
