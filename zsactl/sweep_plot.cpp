/*
 * Builds one gnuplot script that overlays the chosen vectors of a sweep's points, then draws it.
 * SweepPlotScript reads the sweep's manifest and walks its point folders in order. It keeps each
 * point whose record says "finished" and whose raw file reads, and lists every other point for a
 * notice. From the kept points it writes the terminal settings, one data block per point, a title
 * and axis labels taken from the first kept point, and a plot command with a curve for each chosen
 * vector of each point. DrawSweep prints the notice on its notes stream before DrawScript draws
 * the script.
 */
#include "zsactl/sweep_plot.h"

#include <algorithm>

#include "paths/paths.h"
#include "platform/files.h"
#include "zsactl/ctl_error.h"
#include "zsactl/plot_command.h"
#include "zsactl/sweep_folder.h"

namespace {

// One point's waveforms: its plot that holds the vectors, and their indices there.
struct PointCurves {
  // The point's values as PointLabel joins them; it becomes the curve's title.
  std::string label;
  std::vector<RawPlot> plots;  // the point's raw file
  // choice.plot points into this struct's own plots, so the choice is set only after the struct
  // sits in its final place in the points vector.
  PlotChoice choice;
};

// Which points have no curve, the first few by name.
std::string LeftOutPoints(const std::vector<std::string>& leftOut, size_t points) {
  // No point left out gives an empty notice.
  if (leftOut.empty()) return "";
  constexpr size_t kNamed = 5;
  std::string text = "zsactl plot: " + std::to_string(leftOut.size()) + " of " +
                     std::to_string(points) + " points left out: ";
  // At most five points are named: with 7 of 20 left out, five entries are listed and then ", and
  // 2 more".
  for (size_t i = 0; i < leftOut.size() && i < kNamed; ++i) text += (i ? ", " : "") + leftOut[i];
  if (leftOut.size() > kNamed) text += ", and " + std::to_string(leftOut.size() - kNamed) + " more";
  return text + "\n";
}

}  // namespace

// A directory alone is not enough; it must also hold the manifest file.
bool IsSweepFolder(const std::string& path) {
  return platform::KindOf(path) == platform::EntryKind::Directory &&
         platform::KindOf(Join(path, kSweepManifestName)) == platform::EntryKind::File;
}

std::string SweepPlotScript(const std::string& sweepFolder, const std::vector<std::string>& names,
                            const PlotOutput& output, std::string* notice) {
  // This is checked before anything is read from the folder.
  if (names.empty())
    throw CtlError(kExitUsage,
                   "zsactl plot: a sweep's points are drawn together by the vectors --vars names, "
                   "such as --vars v(out)");
  const auto manifest = ReadManifest(sweepFolder);
  if (!manifest) throw CtlError(kExitUsage, "zsactl plot: " + sweepFolder + " holds no sweep");
  std::vector<PointCurves> points;
  // Reserving every point up front means push_back never reallocates, so the plot pointers already
  // set in earlier choices stay valid.
  points.reserve(manifest->pointFolders.size());
  std::vector<std::string> leftOut;
  for (size_t point = 0; point < manifest->pointFolders.size(); ++point) {
    const std::string folder = Join(sweepFolder, manifest->pointFolders[point]);
    // With zip, every axis gets the point number itself as its index; otherwise the number is
    // split across the axes.
    const std::string label =
        PointLabel(manifest->axes, PointIndices(manifest->axes, manifest->zip, point));
    const auto record = ReadPointRecord(folder);
    // A missing record, or one with an empty status, counts as "not ended", so the point is left
    // out under that word.
    const std::string status = record && !record->status.empty() ? record->status : "not ended";
    if (status != "finished") {
      // Points are numbered from 1, as in "3 (R=1k temp=27) failed".
      leftOut.push_back(std::to_string(point + 1) + " (" + label + ") " + status);
      continue;
    }
    PointCurves curves;
    curves.label = label;
    try {
      curves.plots = ReadRawFile(RawFileIn(folder));
    } catch (const std::exception&) {
      leftOut.push_back(std::to_string(point + 1) + " (" + label + ") has no waveforms");
      continue;
    }
    points.push_back(std::move(curves));
    // The choice points into the plots where they now rest.
    points.back().choice = ChooseVectors(points.back().plots, names).front();
  }
  // This gives the job-failure code rather than the usage code: the request was valid, but nothing
  // can be drawn.
  if (points.empty())
    throw CtlError(kExitJobFailed, "zsactl plot: no point of the sweep in " + sweepFolder +
                                       " has finished with waveforms");
  // The notice is written only once at least one point is kept; when every point is left out, the
  // exception above carries the message instead.
  if (notice) *notice = LeftOutPoints(leftOut, manifest->pointFolders.size());
  // The title, the x label and the y label come from the first kept point's plot: its first vector
  // is the scale, and its first chosen vector gives the y quantity.
  const RawPlot& first = *points.front().choice.plot;
  const RawVector& scale = first.vectors.front();
  const std::string& type = first.vectors[points.front().choice.vectors.front()].type;
  // The x axis is logarithmic only for a frequency scale whose values are all positive in every
  // kept point. A single zero frequency in any point keeps the axis linear, because a log axis
  // cannot show values at or below zero.
  const bool logarithmic =
      scale.type == "frequency" &&
      std::all_of(points.begin(), points.end(), [](const PointCurves& point) {
        const auto& values = point.choice.plot->vectors.front().real;
        return std::all_of(values.begin(), values.end(), [](double x) { return x > 0; });
      });
  const auto drawable = [&](const std::string& text) {
    return GnuplotQuoted(DrawableText(text, output.format));
  };
  std::string script =
      GnuplotTerminal(output, 1) +
      "set encoding utf8\nset termoption noenhanced\nset grid\nset autoscale xfix\n"
      "set offsets 0, 0, graph 0.05, graph 0.05\n" +
      // Beside the curves in an image; below them in the narrow text.
      (output.format == PlotFormat::Terminal ? "set key below\n" : "set key outside right\n");
  // Blocks are numbered from 1 so that they match the $plotN names in the plot command.
  for (size_t i = 0; i < points.size(); ++i) script += GnuplotDataBlock(points[i].choice, i + 1);
  std::string vectors;
  for (const std::string& name : names) vectors += (vectors.empty() ? "" : ", ") + name;
  script += "set title " +
            drawable(first.name + ": " + vectors + " of " + std::to_string(points.size()) +
                     " points of the sweep") +
            "\nset xlabel " + drawable(scale.name + GnuplotUnit(scale.type)) + "\n" +
            "set ylabel " +
            drawable((first.complex ? "magnitude of " : "") + type + GnuplotUnit(type)) + "\n" +
            (logarithmic ? "set logscale x\n" : "unset logscale x\n") + "plot ";
  // The count runs across all points, so the colour and dash cycle carries on from one point to
  // the next.
  size_t curve = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    const PlotChoice& choice = points[i].choice;
    for (size_t v = 0; v < choice.vectors.size(); ++v) {
      const std::string& name = choice.plot->vectors[choice.vectors[v]].name;
      // With one vector per point the title is just the label; with several, the vector's name
      // comes first, as in "v(out) R=1k".
      const std::string title =
          choice.vectors.size() > 1 ? name + " " + points[i].label : points[i].label;
      // The v-th chosen vector is drawn from column v+2 of its point's block against column 1. For
      // the dash pattern, curves 8 to 15 get dashtype 2 and curves 16 to 23 get dashtype 3.
      script += (i || v ? ", " : "") + std::string("$plot") + std::to_string(i + 1) +
                " using 1:" + std::to_string(v + 2) + " with lines" +
                // gnuplot has eight colours; the curves after them are dashed.
                (curve >= 8 ? " dashtype " + std::to_string(curve / 8 + 1) : "") + " title " +
                drawable(title);
      ++curve;
    }
  }
  return script + "\n";
}

void DrawSweep(const std::string& sweepFolder, const std::vector<std::string>& names,
               const PlotOutput& output, std::ostream& out, std::ostream& notes,
               const std::string& gnuplot) {
  std::string notice;
  const std::string script = SweepPlotScript(sweepFolder, names, output, &notice);
  // The notice is flushed before drawing starts, so it appears ahead of the plot's output.
  notes << notice << std::flush;
  DrawScript(script, output, out, gnuplot);
}
