#include "zsactl/netlist_params.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "exec/netlist_includes.h"
#include "platform/marked_text.h"

namespace {

namespace fs = std::filesystem;

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    std::string line(text.substr(start, end - start));
    if (line.ends_with('\r')) line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// A comment line or a blank one.
bool IsComment(const std::string& line) {
  const size_t first = line.find_first_not_of(kNetlistBlanks);
  return first == std::string::npos || line[first] == '*';
}

// Where the text after a line's "+" begins, when the line continues the statement before it;
// blanks may stand before the "+".
std::optional<size_t> Continued(const std::string& line) {
  const size_t first = line.find_first_not_of(kNetlistBlanks);
  if (first == std::string::npos || line[first] != '+') return std::nullopt;
  return first + 1;
}

// The line without an end-of-line comment ("$ …" or "// …" after a blank, "; …"); a "+" line's
// rest may be one whole ("+$ …"), which would start a comment once the lines are joined.
std::string WithoutComment(const std::string& line) {
  if (line.starts_with('$') || line.starts_with("//")) return {};
  const size_t semicolon = line.find(';');
  for (size_t at = 1; at < std::min(semicolon, line.size()); ++at)
    if (isNetlistBlank(line[at - 1]) && (line[at] == '$' || line.compare(at, 2, "//") == 0))
      return line.substr(0, at - 1);
  return line.substr(0, semicolon);
}

// A statement: its first line and the "+" lines that continue it (comment lines between them
// belong to neither).
struct Statement {
  size_t first = 0;
  std::vector<size_t> continuations;
  std::string text;     // the lines joined, comments and "+" removed
  std::string keyword;  // lower case, such as ".param"
};

std::vector<Statement> Statements(const std::vector<std::string>& lines) {
  std::vector<Statement> statements;
  // The first line is the title.
  for (size_t i = 1; i < lines.size(); ++i) {
    if (IsComment(lines[i]) || Continued(lines[i])) continue;
    Statement statement;
    statement.first = i;
    statement.text = WithoutComment(lines[i]);
    size_t next = i + 1;
    for (size_t j = i + 1; j < lines.size(); ++j) {
      if (IsComment(lines[j])) continue;
      const auto rest = Continued(lines[j]);
      if (!rest) break;
      statement.continuations.push_back(j);
      statement.text += " " + WithoutComment(lines[j].substr(*rest));
      next = j + 1;
    }
    const size_t start = statement.text.find_first_not_of(kNetlistBlanks);
    if (start != std::string::npos) {
      // A keyword ends at a blank or, as the include reader reads ".lib'kit.lib' tt", a quote.
      const size_t end = std::min(statement.text.find_first_of(kNetlistBlanks, start),
                                  statement.text.find_first_of("\"'", start));
      statement.keyword = platform::LowerCase(
          statement.text.substr(start, end == std::string::npos ? end : end - start));
    }
    statements.push_back(std::move(statement));
    i = next - 1;
  }
  return statements;
}

// Where the statement's text after its keyword begins.
size_t BodyStart(const Statement& statement) {
  return statement.text.find_first_not_of(kNetlistBlanks) + statement.keyword.size();
}

std::string Body(const Statement& statement) {
  return statement.text.substr(BodyStart(statement));
}

// Words between blanks.
size_t WordCount(const std::string& text) {
  size_t words = 0;
  for (size_t at = 0; (at = text.find_first_not_of(kNetlistBlanks, at)) != std::string::npos;
       ++words)
    at = text.find_first_of(kNetlistBlanks, at);
  return words;
}

// The lines (by index) on which the paths of include and library lines stand.
std::set<size_t> ReferenceLines(std::string_view netlist) {
  std::set<size_t> lines;
  size_t line = 0, counted = 0;
  for (const NetlistReference& reference : findNetlistReferences(netlist, /*titleLine=*/true)) {
    line += static_cast<size_t>(
        std::count(netlist.begin() + counted, netlist.begin() + reference.offset, '\n'));
    counted = reference.offset;
    lines.insert(line);
  }
  return lines;
}

// Where each statement of netlist stands: in a subcircuit, a library section or a control
// section, or at the top level.
std::vector<bool> TopLevel(std::string_view netlist, const std::vector<Statement>& statements) {
  const std::set<size_t> referenceLines = ReferenceLines(netlist);
  const auto namesFile = [&](const Statement& statement) {
    if (referenceLines.count(statement.first)) return true;
    for (const size_t line : statement.continuations)
      if (referenceLines.count(line)) return true;
    return false;
  };
  std::vector<bool> top;
  int subcircuits = 0;
  bool control = false, section = false;
  for (const Statement& statement : statements) {
    const std::string& keyword = statement.keyword;
    const bool here = subcircuits == 0 && !control && !section;
    top.push_back(here);
    if (keyword == ".subckt") ++subcircuits;
    if (keyword == ".ends" && subcircuits > 0) --subcircuits;
    if (keyword == ".control") control = true;
    if (keyword == ".endc") control = false;
    if (keyword == ".endl") section = false;
    // ".lib NAME" opens a section; ".lib FILE NAME" includes one, read as the job's inputs are.
    if (keyword == ".lib" && WordCount(Body(statement)) >= 1 && !namesFile(statement))
      section = true;
  }
  return top;
}

// One definition of a ".param" statement: NAME, its arguments for a function ("(x)"), and where
// in the statement's body its "=" and value stand, from after the arguments to the value's end.
struct Definition {
  std::string name;
  std::string arguments;
  size_t assignment = 0;
  size_t valueEnd = 0;
};

// The definitions after the keyword: each begins with a name (and arguments) and "=" outside
// braces, quotes and parentheses, and its value runs to the next one.
std::vector<Definition> Definitions(const std::string& body) {
  struct Start {
    size_t name, nameEnd, argumentsEnd, valueStart;
  };
  std::vector<Start> starts;
  int depth = 0;
  char quote = 0;
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      continue;
    }
    if (c == '{' || c == '(') ++depth;
    if ((c == '}' || c == ')') && depth > 0) --depth;
    if (depth > 0 || !IsNameChar(c) ||
        (i > 0 && !isNetlistBlank(body[i - 1]) && body[i - 1] != ','))
      continue;
    size_t end = i;
    while (end < body.size() && IsNameChar(body[end])) ++end;
    size_t argumentsEnd = end;
    if (argumentsEnd < body.size() && body[argumentsEnd] == '(') {
      // A function's arguments are names between commas and blanks: a ")" found further on, in
      // a value, closes none.
      size_t close = argumentsEnd + 1;
      while (close < body.size() &&
             (IsNameChar(body[close]) || body[close] == ',' || isNetlistBlank(body[close])))
        ++close;
      if (close == body.size() || body[close] != ')') continue;
      argumentsEnd = close + 1;
    }
    size_t equals = argumentsEnd;
    while (equals < body.size() && isNetlistBlank(body[equals])) ++equals;
    if (equals < body.size() && body[equals] == '=' &&
        (equals + 1 >= body.size() || body[equals + 1] != '=')) {
      starts.push_back({i, end, argumentsEnd, equals + 1});
      i = equals;
    } else {
      i = end - 1;
    }
  }
  std::vector<Definition> definitions;
  for (size_t k = 0; k < starts.size(); ++k) {
    // The value runs to the next definition, less the blanks and commas before it.
    const size_t next = k + 1 < starts.size() ? starts[k + 1].name : body.size();
    size_t valueEnd = next;
    while (valueEnd > starts[k].valueStart &&
           (isNetlistBlank(body[valueEnd - 1]) || body[valueEnd - 1] == ','))
      --valueEnd;
    definitions.push_back(
        {body.substr(starts[k].name, starts[k].nameEnd - starts[k].name),
         body.substr(starts[k].nameEnd, starts[k].argumentsEnd - starts[k].nameEnd),
         starts[k].argumentsEnd, valueEnd});
  }
  return definitions;
}

// The netlist with its relative include and library paths made relative to the copy's folder,
// read as the job's inputs are found; absolute paths and paths from the home folder stay.
std::string MovedIncludes(std::string_view netlist, const NetlistEdits& edits) {
  std::vector<std::pair<NetlistReference, std::string>> renames;
  for (NetlistReference& reference : findNetlistReferences(netlist, /*titleLine=*/true)) {
    const std::string& path = reference.path;
    if (path.empty() || path.starts_with('/') || path.starts_with('~')) continue;
    const fs::path moved = (fs::path(edits.originalFolder) / path)
                               .lexically_normal()
                               .lexically_relative(edits.copyFolder);
    if (moved.empty()) continue;
    renames.emplace_back(std::move(reference), moved.string());
  }
  return renameNetlistReferences(netlist, renames);
}

}  // namespace

std::set<std::string> TopLevelParams(std::string_view netlist) {
  const auto statements = Statements(Lines(netlist));
  const auto top = TopLevel(netlist, statements);
  std::set<std::string> names;
  for (size_t i = 0; i < statements.size(); ++i)
    if (top[i] && statements[i].keyword == ".param")
      for (const Definition& definition : Definitions(Body(statements[i])))
        if (definition.arguments.empty()) names.insert(platform::LowerCase(definition.name));
  return names;
}

std::string EditedNetlist(std::string_view netlist, const NetlistEdits& edits) {
  const std::string moved = MovedIncludes(netlist, edits);
  std::vector<std::string> lines = Lines(moved);
  const auto statements = Statements(lines);
  const auto top = TopLevel(moved, statements);
  std::vector<bool> removed(lines.size(), false);
  bool hasControl = false;
  std::optional<size_t> end;
  for (size_t i = 0; i < statements.size(); ++i) {
    const Statement& statement = statements[i];
    std::string& line = lines[statement.first];
    if (statement.keyword == ".control") hasControl = true;
    if (!top[i]) continue;
    if (statement.keyword == ".end" && !end) end = statement.first;
    if (statement.keyword == ".temp" && edits.temperature) {
      line = "* (zsactl sweep sets .temp below) " + line;
      for (const size_t continuation : statement.continuations) removed[continuation] = true;
    }
    if (statement.keyword != ".param") continue;
    // Only the swept values change: what the definitions are not made of stays as written, so
    // that the copy reads as the original does.
    std::string body = Body(statement);
    const auto definitions = Definitions(body);
    bool edited = false;
    for (auto definition = definitions.rbegin(); definition != definitions.rend(); ++definition) {
      const auto value = edits.params.find(platform::LowerCase(definition->name));
      if (value == edits.params.end() || !definition->arguments.empty()) continue;
      body.replace(definition->assignment, definition->valueEnd - definition->assignment,
                   "=" + value->second);
      edited = true;
    }
    if (!edited) continue;
    // Written from the statement's text, which is its lines joined without their comments: the
    // keyword itself may stand on a "+" line after one that is all comment.
    line = statement.text.substr(0, BodyStart(statement)) + body;
    for (const size_t continuation : statement.continuations) removed[continuation] = true;
  }
  std::vector<std::string> added;
  if (edits.temperature) added.push_back(".temp " + *edits.temperature);
  if (!hasControl && !edits.rawFile.empty())
    for (const std::string& line :
         {std::string("* zsactl sweep: run, measure and write the waveforms in batch mode"),
          std::string(".control"), std::string("run"), "write " + edits.rawFile,
          std::string("quit"), std::string(".endc")})
      added.push_back(line);
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (end && i == *end)
      for (const std::string& line : added) text += line + "\n";
    if (!removed[i]) text += lines[i] + "\n";
  }
  if (!end)
    for (const std::string& line : added) text += line + "\n";
  return text;
}
