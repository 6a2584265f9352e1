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

// What is drawn of a plot when no vectors are named: gnuplot takes minutes over thousands.
constexpr size_t kDefaultVectors = 12;

// The vectors to draw of one plot, by their index in it (never its scale, index 0).
struct PlotChoice {
  const RawPlot* plot = nullptr;
  std::vector<size_t> vectors;
  size_t leftOut = 0;  // vectors of the kind drawn that the default choice left out
};

// Every plot with points that holds one of the names (compared without case), with those of its
// vectors; without names, each plot's first kDefaultVectors voltages (of all its vectors when it
// has none). Throws CtlError (kExitUsage) for a name that no plot holds, naming the vectors there
// are, and (kExitJobFailed) when nothing is left to draw.
std::vector<PlotChoice> ChooseVectors(const std::vector<RawPlot>& plots,
                                      const std::vector<std::string>& names);
// A line for each plot whose vectors the default choice cut short: how many were left out and how
// to name others; empty when none was.
std::string LeftOutNotice(const std::vector<PlotChoice>& choices);
// Where the scale starts again: a nested DC sweep repeats its inner sweep for each outer value.
// The index of each segment's first point but the first.
std::vector<size_t> SweepRestarts(const RawVector& scale);
// The text as gnuplot can draw it: control characters and invalid UTF-8 become blanks and "?";
// for a PNG image also the characters its font may lack (beyond Latin, Greek, Cyrillic and the
// common symbols), since cairo draws a missing glyph across the whole picture.
std::string DrawableText(const std::string& text, PlotFormat format);

// gnuplot's commands with the data inline; complex values are drawn as their magnitude, and a
// frequency scale is logarithmic.
std::string GnuplotScript(const std::vector<PlotChoice>& choices, const PlotOutput& output);

// The pieces of a script, for plots of other shapes: a gnuplot string, the unit of a vector's
// type (" (s)"), the terminal and output for so many plots one above the other, and the data
// block "$plotNUMBER" of a choice (the scale, then its vectors' values; a blank line where a
// nested sweep starts again).
std::string GnuplotQuoted(const std::string& text);
std::string GnuplotUnit(const std::string& type);
std::string GnuplotTerminal(const PlotOutput& output, size_t plots);
std::string GnuplotDataBlock(const PlotChoice& choice, size_t number);
