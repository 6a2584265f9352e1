#include "zsactl/gnuplot_script.h"

#include <algorithm>
#include <charconv>

#include "platform/marked_text.h"
#include "zsactl/ctl_error.h"

namespace {

// What a line of an image holds in gnuplot's default font.
constexpr size_t kImageTitleLength = 100;

// A gnuplot string in single quotes, where only the quote itself needs escaping (doubled).
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\n' || c == '\r') {
      quoted += ' ';
      continue;
    }
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

void AppendNumber(std::string& text, double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  text.append(buffer, result.ptr);
}

std::string Unit(const std::string& type) {
  if (type == "time") return " (s)";
  if (type == "frequency") return " (Hz)";
  if (type == "voltage") return " (V)";
  if (type == "current") return " (A)";
  return "";
}

bool LogarithmicScale(const RawPlot& plot) {
  const RawVector& scale = plot.vectors.front();
  return scale.type == "frequency" && !scale.real.empty() &&
         std::all_of(scale.real.begin(), scale.real.end(), [](double x) { return x > 0; });
}

std::string VectorTitle(const RawPlot& plot, const RawVector& vector) {
  return plot.complex ? "|" + vector.name + "|" : vector.name;
}

// The y axis' label: the vectors' common type, when they share one.
std::string YLabel(const PlotChoice& choice) {
  const std::string& type = choice.plot->vectors[choice.vectors.front()].type;
  for (const size_t index : choice.vectors)
    if (choice.plot->vectors[index].type != type) return "";
  return (choice.plot->complex ? "magnitude of " : "") + type + Unit(type);
}

std::string DataBlock(const PlotChoice& choice, size_t number) {
  std::string block = "$plot" + std::to_string(number) + " << EOD\n";
  const RawPlot& plot = *choice.plot;
  for (size_t point = 0; point < plot.points; ++point) {
    AppendNumber(block, plot.vectors.front().real[point]);
    for (const size_t index : choice.vectors) {
      block += ' ';
      AppendNumber(block, plot.vectors[index].magnitude(point));
    }
    block += '\n';
  }
  return block + "EOD\n";
}

// The plot's name and the circuit's title (the netlist's first line, without its comment star),
// no longer than a line of the text or the image holds: gnuplot drops or cuts what is longer.
std::string Title(const RawPlot& plot, const PlotOutput& output) {
  const size_t star = plot.title.find_first_not_of("* \t");
  std::string title = plot.name + (star == std::string::npos ? "" : ": " + plot.title.substr(star));
  const size_t room = output.format == PlotFormat::Terminal
                          ? static_cast<size_t>(std::max(output.columns - 4, 10))
                          : kImageTitleLength;
  if (title.size() > room) title = title.substr(0, room - 3) + "...";
  return title;
}

std::string PlotCommands(const PlotChoice& choice, size_t number, const PlotOutput& output) {
  const RawPlot& plot = *choice.plot;
  const RawVector& scale = plot.vectors.front();
  std::string text = "set title " + Quoted(Title(plot, output)) + "\n" + "set xlabel " +
                     Quoted(scale.name + Unit(scale.type)) + "\n" + "set ylabel " +
                     Quoted(YLabel(choice)) + "\n" +
                     (LogarithmicScale(plot) ? "set logscale x\n" : "unset logscale x\n");
  text += "plot ";
  for (size_t i = 0; i < choice.vectors.size(); ++i) {
    if (i > 0) text += ", ";
    text += "$plot" + std::to_string(number) + " using 1:" + std::to_string(i + 2) +
            " with lines title " + Quoted(VectorTitle(plot, plot.vectors[choice.vectors[i]]));
  }
  return text + "\n";
}

std::string Terminal(const PlotOutput& output, size_t plots) {
  const std::string size = std::to_string(kImageWidth) + "," +
                           std::to_string(kImageHeightPerPlot * static_cast<int>(plots));
  switch (output.format) {
    case PlotFormat::Png:
      return "set terminal pngcairo size " + size + "\nset output " + Quoted(output.file) + "\n";
    case PlotFormat::Svg:
      return "set terminal svg size " + size + "\nset output " + Quoted(output.file) + "\n";
    case PlotFormat::Terminal:
      break;
  }
  return "set terminal dumb size " + std::to_string(output.columns) + "," +
         std::to_string(output.rows) + " nofeed\n";
}

}  // namespace

std::vector<PlotChoice> ChooseVectors(const std::vector<RawPlot>& plots,
                                      const std::vector<std::string>& names) {
  std::vector<PlotChoice> choices;
  std::vector<bool> found(names.size(), false);
  for (const RawPlot& plot : plots) {
    PlotChoice choice{&plot, {}};
    for (size_t index = 1; index < plot.vectors.size(); ++index) {
      const std::string name = platform::LowerCase(plot.vectors[index].name);
      for (size_t n = 0; n < names.size(); ++n)
        if (platform::LowerCase(names[n]) == name) {
          choice.vectors.push_back(index);
          found[n] = true;
        }
      if (names.empty() && plot.vectors[index].type == "voltage") choice.vectors.push_back(index);
    }
    if (names.empty() && choice.vectors.empty())
      for (size_t index = 1; index < plot.vectors.size(); ++index) choice.vectors.push_back(index);
    if (!choice.vectors.empty() && plot.points > 0) choices.push_back(std::move(choice));
  }
  std::string unknown;
  for (size_t n = 0; n < names.size(); ++n)
    if (!found[n]) unknown += std::string(unknown.empty() ? "" : ", ") + "\"" + names[n] + "\"";
  if (!unknown.empty()) {
    std::string known;
    for (const RawPlot& plot : plots) {
      known += "\n  " + plot.name + ":";
      for (size_t index = 1; index < plot.vectors.size(); ++index)
        known += " " + plot.vectors[index].name;
    }
    throw CtlError(kExitUsage,
                   "zsactl plot: unknown vector " + unknown + "; the raw file holds:" + known);
  }
  if (choices.empty()) throw CtlError(kExitJobFailed, "zsactl plot: the raw file holds no points");
  return choices;
}

std::string GnuplotScript(const std::vector<PlotChoice>& choices, const PlotOutput& output) {
  // The scale's axis spans the data exactly; the values keep clear of the frame.
  std::string script = Terminal(output, choices.size()) +
                       "set termoption noenhanced\nset grid\nset autoscale xfix\n"
                       "set offsets 0, 0, graph 0.05, graph 0.05\n";
  for (size_t i = 0; i < choices.size(); ++i) script += DataBlock(choices[i], i + 1);
  if (choices.size() > 1 && output.format != PlotFormat::Terminal)
    script += "set multiplot layout " + std::to_string(choices.size()) + ",1\n";
  for (size_t i = 0; i < choices.size(); ++i) script += PlotCommands(choices[i], i + 1, output);
  if (choices.size() > 1 && output.format != PlotFormat::Terminal) script += "unset multiplot\n";
  return script;
}

std::string GnuplotQuoted(const std::string& text) {
  return Quoted(text);
}

void AppendGnuplotNumber(std::string& text, double value) {
  AppendNumber(text, value);
}

std::string GnuplotUnit(const std::string& type) {
  return Unit(type);
}

std::string GnuplotTerminal(const PlotOutput& output, size_t plots) {
  return Terminal(output, plots);
}
