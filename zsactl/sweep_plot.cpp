#include "zsactl/sweep_plot.h"

#include <algorithm>

#include "paths/paths.h"
#include "platform/files.h"
#include "platform/marked_text.h"
#include "zsactl/ctl_error.h"
#include "zsactl/plot_command.h"
#include "zsactl/sweep_folder.h"

namespace {

// One point's waveforms: its plot that holds the vectors, and their indices there.
struct PointCurves {
  std::string label;
  std::vector<RawPlot> plots;  // the point's raw file
  PlotChoice choice;
};

std::string DataBlock(const PointCurves& point, size_t number) {
  std::string block = "$point" + std::to_string(number) + " << EOD\n";
  const RawPlot& plot = *point.choice.plot;
  for (size_t i = 0; i < plot.points; ++i) {
    AppendGnuplotNumber(block, plot.vectors.front().real[i]);
    for (const size_t index : point.choice.vectors) {
      block += ' ';
      AppendGnuplotNumber(block, plot.vectors[index].magnitude(i));
    }
    block += '\n';
  }
  return block + "EOD\n";
}

}  // namespace

bool IsSweepFolder(const std::string& path) {
  return platform::KindOf(path) == platform::EntryKind::Directory &&
         platform::KindOf(Join(path, kSweepManifestName)) == platform::EntryKind::File;
}

std::string SweepPlotScript(const std::string& sweepFolder, const std::vector<std::string>& names,
                            const PlotOutput& output) {
  if (names.empty())
    throw CtlError(kExitUsage,
                   "zsactl plot: a sweep's points are drawn together by the vectors --vars names, "
                   "such as --vars v(out)");
  const auto manifest = ReadManifest(sweepFolder);
  if (!manifest) throw CtlError(kExitUsage, "zsactl plot: " + sweepFolder + " holds no sweep");
  std::vector<PointCurves> points;
  points.reserve(manifest->pointFolders.size());
  for (size_t point = 0; point < manifest->pointFolders.size(); ++point) {
    const std::string folder = Join(sweepFolder, manifest->pointFolders[point]);
    const auto record = ReadPointRecord(folder);
    if (!record || record->status != "finished") continue;
    PointCurves curves;
    curves.label = PointLabel(manifest->axes, PointIndices(manifest->axes, manifest->zip, point));
    try {
      curves.plots = ReadRawFile(RawFileIn(folder));
    } catch (const std::exception&) {
      continue;  // a point without waveforms has no curve
    }
    points.push_back(std::move(curves));
    // The choice points into the plots where they now rest.
    points.back().choice = ChooseVectors(points.back().plots, names).front();
  }
  if (points.empty())
    throw CtlError(kExitJobFailed, "zsactl plot: no point of the sweep in " + sweepFolder +
                                       " has finished with waveforms");
  const RawPlot& first = *points.front().choice.plot;
  const RawVector& scale = first.vectors.front();
  const std::string& type = first.vectors[points.front().choice.vectors.front()].type;
  const bool logarithmic =
      scale.type == "frequency" &&
      std::all_of(points.begin(), points.end(), [](const PointCurves& point) {
        const auto& values = point.choice.plot->vectors.front().real;
        return std::all_of(values.begin(), values.end(), [](double x) { return x > 0; });
      });
  std::string script =
      GnuplotTerminal(output, 1) +
      "set termoption noenhanced\nset grid\nset autoscale xfix\n"
      "set offsets 0, 0, graph 0.05, graph 0.05\n" +
      // Beside the curves in an image; below them in the narrow text.
      (output.format == PlotFormat::Terminal ? "set key below\n" : "set key outside right\n");
  for (size_t i = 0; i < points.size(); ++i) script += DataBlock(points[i], i + 1);
  std::string vectors;
  for (const std::string& name : names) vectors += (vectors.empty() ? "" : ", ") + name;
  script += "set title " +
            GnuplotQuoted(first.name + ": " + vectors + " of " + std::to_string(points.size()) +
                          " points of the sweep") +
            "\nset xlabel " + GnuplotQuoted(scale.name + GnuplotUnit(scale.type)) + "\n" +
            "set ylabel " +
            GnuplotQuoted((first.complex ? "magnitude of " : "") + type + GnuplotUnit(type)) +
            "\n" + (logarithmic ? "set logscale x\n" : "unset logscale x\n") + "plot ";
  size_t curve = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    const PlotChoice& choice = points[i].choice;
    for (size_t v = 0; v < choice.vectors.size(); ++v) {
      const std::string& name = choice.plot->vectors[choice.vectors[v]].name;
      const std::string title =
          choice.vectors.size() > 1 ? name + " " + points[i].label : points[i].label;
      script += (i || v ? ", " : "") + std::string("$point") + std::to_string(i + 1) +
                " using 1:" + std::to_string(v + 2) + " with lines" +
                // gnuplot has eight colours; the curves after them are dashed.
                (curve >= 8 ? " dashtype " + std::to_string(curve / 8 + 1) : "") + " title " +
                GnuplotQuoted(title);
      ++curve;
    }
  }
  return script + "\n";
}

void DrawSweep(const std::string& sweepFolder, const std::vector<std::string>& names,
               const PlotOutput& output, std::ostream& out, const std::string& gnuplot) {
  DrawScript(SweepPlotScript(sweepFolder, names, output), output, out, gnuplot);
}
