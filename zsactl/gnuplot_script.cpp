/*
 * Turns chosen raw-file vectors into a gnuplot script. ChooseVectors picks, for each plot, the
 * vector indices to draw, either by name or by default. GnuplotScript then writes the terminal
 * setup, one inline data block per choice, and each choice's title, labels and plot command. A
 * data block holds the scale in column 1 and each chosen vector's magnitude in the following
 * columns, with a blank line wherever SweepRestarts finds the scale starting over. Every text
 * gnuplot draws passes through DrawableText and Quoted, and titles are cut to fit the output.
 */
#include "zsactl/gnuplot_script.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>

#include "platform/marked_text.h"
#include "zsactl/ctl_error.h"

namespace {

// What a line of an image holds in gnuplot's default font.
constexpr size_t kImageTitleLength = 100;

// A gnuplot string in single quotes, where only the quote itself needs escaping (doubled).
std::string Quoted(const std::string& text) {
  // Example: it's becomes 'it''s'.
  std::string quoted = "'";
  for (const char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

// The code point that starts at text[at] and its length in bytes; nullopt for invalid UTF-8.
std::optional<std::pair<char32_t, size_t>> CodePoint(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(at);
  if (first < 0x80) return std::pair<char32_t, size_t>{first, 1};
  // The lead byte fixes the length: 0xC2–0xDF give two bytes, 0xE0–0xEF three and 0xF0–0xF4 four.
  // Continuation bytes 0x80–0xBF and the overlong leads 0xC0 and 0xC1 give 0. Leads from 0xF5 map
  // to 3 but are rejected on the next line.
  const size_t length = first >= 0xF0 && first < 0xF5 ? 4
                        : first >= 0xE0               ? 3
                        : first >= 0xC2               ? 2
                                                      : 0;
  if (length == 0 || first >= 0xF5 || at + length > text.size()) return std::nullopt;
  // 0x7F >> length keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four. Example: C3 A9 starts at 0x03, then 0x03 << 6 | 0x29 gives 0xE9.
  char32_t point = first & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
    point = point << 6 | (byte(at + i) & 0x3F);
  }
  // Rejects overlong forms, values above U+10FFFF and UTF-16 surrogates. An overlong form is a
  // value short enough for fewer bytes, such as E0 80 80 for zero.
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < least[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
    return std::nullopt;
  return std::pair<char32_t, size_t>{point, length};
}

// What the image fonts hold on every system: Latin, Greek, Cyrillic, punctuation, the common
// symbols and mathematical operators.
bool InImageFonts(char32_t point) {
  return point < 0x250 || (point >= 0x370 && point < 0x530) || (point >= 0x2010 && point < 0x2300);
}

// At most room characters (not bytes), "..." at the end when cut.
std::string Shortened(const std::string& text, size_t room) {
  // cut keeps the byte offset where room - 3 characters end, so the dots fit within room. Example:
  // room 10 and a 12-character text keep 7 characters plus "...". A text of exactly 10 characters
  // comes back whole, since the early return needs a character beyond room.
  size_t characters = 0, cut = 0;
  for (size_t at = 0; at < text.size(); ++characters) {
    if (characters + 3 == room) cut = at;
    if (characters == room) return text.substr(0, cut) + "...";
    const auto point = CodePoint(text, at);
    at += point ? point->second : 1;
  }
  return text;
}

void AppendNumber(std::string& text, double value) {
  char buffer[32];
  // Without a format, std::to_chars writes the shortest text that reads back as the same double,
  // so the data keep full precision.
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
  // Only a frequency scale with every value above zero turns logarithmic, since a log axis cannot
  // show zero or negative values. front() needs the plot to hold its scale vector.
  const RawVector& scale = plot.vectors.front();
  return scale.type == "frequency" && !scale.real.empty() &&
         std::all_of(scale.real.begin(), scale.real.end(), [](double x) { return x > 0; });
}

std::string VectorTitle(const RawPlot& plot, const RawVector& vector) {
  // Complex values are drawn as magnitudes (see DataBlock), hence the bars around the name.
  return plot.complex ? "|" + vector.name + "|" : vector.name;
}

// The y axis' label: the vectors' common type, when they share one.
std::string YLabel(const PlotChoice& choice) {
  const std::string& type = choice.plot->vectors[choice.vectors.front()].type;
  for (const size_t index : choice.vectors)
    if (choice.plot->vectors[index].type != type) return "";
  // Example: voltage vectors of a complex plot give "magnitude of voltage (V)"; vectors of mixed
  // types give an empty label.
  return (choice.plot->complex ? "magnitude of " : "") + type + Unit(type);
}

std::string DataBlock(const PlotChoice& choice, size_t number) {
  // A named gnuplot datablock: the lines up to EOD become $plotN, so the script carries its data
  // inline.
  std::string block = "$plot" + std::to_string(number) + " << EOD\n";
  const RawPlot& plot = *choice.plot;
  // The restarts ascend, so one iterator moving along with point meets each of them in turn.
  const std::vector<size_t> restarts = SweepRestarts(plot.vectors.front());
  auto restart = restarts.begin();
  for (size_t point = 0; point < plot.points; ++point) {
    // A blank line ends a segment: gnuplot joins no line across it.
    if (restart != restarts.end() && *restart == point) {
      block += '\n';
      ++restart;
    }
    // Column 1 holds the scale's real part and column i + 2 the magnitude of chosen vector i,
    // which "using 1:i+2" in PlotCommands relies on.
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
  // Skips the leading stars and blanks of the netlist's title line. Example: name "AC Analysis"
  // and title "* amp test" give "AC Analysis: amp test". A title of only stars and blanks leaves
  // just the name.
  const size_t star = plot.title.find_first_not_of("* \t");
  std::string title = plot.name + (star == std::string::npos ? "" : ": " + plot.title.substr(star));
  // An 80-column terminal leaves 76 characters, and a narrow one still gets 10. The text is made
  // drawable before it is counted, so replaced characters are counted as drawn.
  const size_t room = output.format == PlotFormat::Terminal
                          ? static_cast<size_t>(std::max(output.columns - 4, 10))
                          : kImageTitleLength;
  return Shortened(DrawableText(title, output.format), room);
}

std::string PlotCommands(const PlotChoice& choice, size_t number, const PlotOutput& output) {
  const RawPlot& plot = *choice.plot;
  const RawVector& scale = plot.vectors.front();
  const auto drawable = [&](const std::string& text) {
    return Quoted(DrawableText(text, output.format));
  };
  // Each setting, the log scale included, is set or unset explicitly, because gnuplot keeps
  // settings from one plot command to the next in the same script.
  std::string text = "set title " + Quoted(Title(plot, output)) + "\n" + "set xlabel " +
                     drawable(scale.name + Unit(scale.type)) + "\n" + "set ylabel " +
                     drawable(YLabel(choice)) + "\n" +
                     (LogarithmicScale(plot) ? "set logscale x\n" : "unset logscale x\n");
  text += "plot ";
  for (size_t i = 0; i < choice.vectors.size(); ++i) {
    if (i > 0) text += ", ";
    text += "$plot" + std::to_string(number) + " using 1:" + std::to_string(i + 2) +
            " with lines title " + drawable(VectorTitle(plot, plot.vectors[choice.vectors[i]]));
  }
  return text + "\n";
}

std::string Terminal(const PlotOutput& output, size_t plots) {
  // Images stack the plots, so two plots give a size of 960,1080.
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
  // nofeed leaves out the form feed the dumb terminal would print before each plot.
  return "set terminal dumb size " + std::to_string(output.columns) + "," +
         std::to_string(output.rows) + " nofeed\n";
}

}  // namespace

std::vector<PlotChoice> ChooseVectors(const std::vector<RawPlot>& plots,
                                      const std::vector<std::string>& names) {
  std::vector<PlotChoice> choices;
  // found spans all plots, so a name has to match in only one of them. The check after the loop
  // reports the names that matched nowhere.
  std::vector<bool> found(names.size(), false);
  for (const RawPlot& plot : plots) {
    PlotChoice choice{&plot, {}};
    // Index 0 is the scale and is never chosen.
    for (size_t index = 1; index < plot.vectors.size(); ++index) {
      const std::string name = platform::LowerCase(plot.vectors[index].name);
      for (size_t n = 0; n < names.size(); ++n)
        if (platform::LowerCase(names[n]) == name) {
          choice.vectors.push_back(index);
          found[n] = true;
        }
      // With no names, the default is the plot's voltages. A plot without any falls back to all
      // its vectors just below.
      if (names.empty() && plot.vectors[index].type == "voltage") choice.vectors.push_back(index);
    }
    if (names.empty() && choice.vectors.empty())
      for (size_t index = 1; index < plot.vectors.size(); ++index) choice.vectors.push_back(index);
    // Example: 30 voltages keep the first 12 in order and set leftOut to 18, which LeftOutNotice
    // reports.
    if (names.empty() && choice.vectors.size() > kDefaultVectors) {
      choice.leftOut = choice.vectors.size() - kDefaultVectors;
      choice.vectors.resize(kDefaultVectors);
    }
    // Plots with nothing chosen or with no points are dropped, so no empty data block is written.
    if (!choice.vectors.empty() && plot.points > 0) choices.push_back(std::move(choice));
  }
  std::string unknown;
  for (size_t n = 0; n < names.size(); ++n)
    if (!found[n]) unknown += std::string(unknown.empty() ? "" : ", ") + "\"" + names[n] + "\"";
  // The unknown-name error comes before the no-points check, and it lists each plot's vectors
  // after the plot's name.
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

std::string LeftOutNotice(const std::vector<PlotChoice>& choices) {
  std::string notice;
  for (const PlotChoice& choice : choices) {
    if (choice.leftOut == 0) continue;
    const RawPlot& plot = *choice.plot;
    const std::string& kind = plot.vectors[choice.vectors.front()].type;
    // The example names up to two vectors that follow the last drawn one, joined with a comma.
    const size_t next = choice.vectors.back() + 1;
    std::string example;
    for (size_t index = next; index < plot.vectors.size() && index < next + 2; ++index)
      example += (example.empty() ? "" : ",") + plot.vectors[index].name;
    // Example: "drawing the first 12 of 30 vectors (voltage); 18 left out."
    notice += "zsactl plot: " + plot.name + ": drawing the first " +
              std::to_string(choice.vectors.size()) + " of " +
              std::to_string(choice.vectors.size() + choice.leftOut) + " vectors (" + kind + "); " +
              std::to_string(choice.leftOut) + " left out. Name the ones to draw with " +
              "--vars, such as --vars " + example + "\n";
  }
  return notice;
}

std::vector<size_t> SweepRestarts(const RawVector& scale) {
  std::vector<size_t> restarts;
  const std::vector<double>& x = scale.real;
  // The first nonzero step fixes the direction, which never changes after that. Each later step
  // against it starts a new segment, and equal neighbours are skipped. Example: 0,1,2,0,1,2 gives
  // the restart 3, and a falling sweep 2,1,0,2,1,0 gives 3 as well.
  double direction = 0;
  for (size_t i = 1; i < x.size(); ++i) {
    const double step = x[i] - x[i - 1];
    if (step == 0) continue;
    if (direction == 0)
      direction = step;
    else if ((step > 0) != (direction > 0))
      restarts.push_back(i);
  }
  return restarts;
}

std::string DrawableText(const std::string& text, PlotFormat format) {
  std::string drawable;
  for (size_t at = 0; at < text.size();) {
    const auto point = CodePoint(text, at);
    // An invalid byte becomes one '?' and the scan moves on by a single byte, so the bytes after
    // it are still decoded. Example: C3 41 gives "?A".
    if (!point) {
      drawable += '?';
      ++at;
      continue;
    }
    const auto [code, length] = *point;
    // C0 controls, DEL and C1 controls become blanks, so a newline cannot split a quoted gnuplot
    // string. Only PNG output drops characters outside InImageFonts; SVG and text output keep
    // them.
    if (code < 0x20 || (code >= 0x7F && code < 0xA0))
      drawable += ' ';
    else if (format == PlotFormat::Png && !InImageFonts(code))
      drawable += '?';
    else
      drawable.append(text, at, length);
    at += length;
  }
  return drawable;
}

// All data blocks come before multiplot starts, so only the plot commands fall inside the layout.
// The text terminal draws each plot on its own, without multiplot. noenhanced keeps ^, _ and
// braces in names as written.
std::string GnuplotScript(const std::vector<PlotChoice>& choices, const PlotOutput& output) {
  // The scale's axis spans the data exactly; the values keep clear of the frame.
  std::string script =
      Terminal(output, choices.size()) +
      "set encoding utf8\nset termoption noenhanced\nset grid\nset autoscale xfix\n"
      "set offsets 0, 0, graph 0.05, graph 0.05\n";
  for (size_t i = 0; i < choices.size(); ++i) script += DataBlock(choices[i], i + 1);
  // Example: three choices as a PNG give "set multiplot layout 3,1", one column of three plots on
  // an image 1620 pixels high.
  if (choices.size() > 1 && output.format != PlotFormat::Terminal)
    script += "set multiplot layout " + std::to_string(choices.size()) + ",1\n";
  for (size_t i = 0; i < choices.size(); ++i) script += PlotCommands(choices[i], i + 1, output);
  if (choices.size() > 1 && output.format != PlotFormat::Terminal) script += "unset multiplot\n";
  return script;
}

std::string GnuplotQuoted(const std::string& text) {
  return Quoted(text);
}

std::string GnuplotUnit(const std::string& type) {
  return Unit(type);
}

std::string GnuplotTerminal(const PlotOutput& output, size_t plots) {
  return Terminal(output, plots);
}

std::string GnuplotDataBlock(const PlotChoice& choice, size_t number) {
  return DataBlock(choice, number);
}
