/*
 * Converts a TProbe to and from a text form with one value per line. The order is name, context,
 * case flag, new-process flag, target keyword, type keyword and payload. Each link then adds a
 * "linkitem" line followed by its key, kind keyword and two texts. Enum values map to keywords by
 * array index in both directions. LoadFromFile reads the numbered probe file in the temporary
 * folder, joins its lines with CR LF and parses them through FromText. The probe and
 * library-definition message ids are registered once per process through RegisterWindowMessage.
 */
#include "probe/probe.h"

#include <array>
#include <vector>

#include "core/text_file.h"
#include "paths/paths.h"
#include "platform/marked_text.h"

namespace {

// The index is the value: index i holds the keyword of value i, both here and in the other two
// arrays.
constexpr std::array<const char*, 7> kTargetKeywords = {
    "targetunknown", "targetlayout", "targetschematic", "targetwaveform",
    "targetnotify",  "targetolvado", "targetkorsim"};
constexpr std::array<const char*, 20> kTypeKeywords = {"probeunknown",
                                                       "probedevice",
                                                       "probenet",
                                                       "probeview",
                                                       "probewaveform",
                                                       "probeballoontip",
                                                       "probeappversionrun",
                                                       "probelogevent",
                                                       "probesdl",
                                                       "probedeviceforeground",
                                                       "probenetforeground",
                                                       "probeport",
                                                       "probeportforeground",
                                                       "proberuntcl",
                                                       "proberunsimulation",
                                                       "probesimulationstatus",
                                                       "probeopenaggregation",
                                                       "probewaveformoutputdir",
                                                       "probelaunchtargetapp",
                                                       "probepromptlaunchtargetapp"};
constexpr std::array<const char*, 5> kLinkKeywords = {"filelink", "viewandhighlightdevicelink",
                                                      "viewandhighlightnetlink", "plotrixtracelink",
                                                      "tcllink"};

template <size_t N>
std::string KeywordOf(const std::array<const char*, N>& keywords, std::int32_t value) {
  // Out-of-range values, negative ones included, give empty text; for example, target value 7
  // gives "" with seven keywords.
  return value >= 0 && static_cast<size_t>(value) < N ? keywords[static_cast<size_t>(value)] : "";
}

// The value whose keyword equals token, or fallback.
template <size_t N>
std::int32_t ValueOf(const std::array<const char*, N>& keywords, const std::string& token,
                     std::int32_t fallback) {
  // The match is exact and case-sensitive. The first equal keyword wins.
  for (size_t i = 0; i < N; ++i) {
    if (token == keywords[i]) return static_cast<std::int32_t>(i);
  }
  return fallback;
}

std::string Plain(const std::string& text) {
  return platform::PlainUtf8(text);
}

// Maximal runs of characters other than CR and LF.
class Tokens {
 public:
  // Runs of CR and LF are skipped whole, so "a\r\n\r\nb" yields "a" and "b". An empty line yields
  // no token, which is why ToText writes placeholders for an empty name and context.
  explicit Tokens(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
      while (i < text.size() && (text[i] == '\r' || text[i] == '\n')) ++i;
      const size_t start = i;
      while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
      if (i > start) tokens_.push_back(text.substr(start, i - start));
    }
  }
  // The next token; empty text after the last one.
  std::string Next() { return next_ < tokens_.size() ? tokens_[next_++] : std::string(); }

 private:
  std::vector<std::string> tokens_;
  size_t next_ = 0;
};

}  // namespace

std::string Keyword(ProbeTarget target) {
  return KeywordOf(kTargetKeywords, target);
}
std::string Keyword(ProbeType type) {
  return KeywordOf(kTypeKeywords, type);
}
std::string Keyword(ProbeLinkKind kind) {
  return KeywordOf(kLinkKeywords, kind);
}

std::string ProbeFilePath(std::uint64_t n) {
  const std::string folder = TempFolder();
  // Nothing separates the folder from the name: the folder is used as a prefix, followed by
  // "~tprobe", n and ".tmp". An empty folder gives an empty path.
  return folder.empty() ? folder : folder + "~tprobe" + std::to_string(n) + ".tmp";
}

std::string ProbeResponseFilePath(std::uint32_t v) {
  const std::string folder = TempFolder();
  return folder.empty() ? folder : folder + "QuorinProbeResponse" + std::to_string(v);
}

platform::MessageId ProbeMessage() {
  // The function-local static registers the name on the first call only, and later calls return
  // the same id.
  static const platform::MessageId message = platform::RegisterWindowMessage("QuorinProbeMsg");
  return message;
}

platform::MessageId LibDefsMessage() {
  static const platform::MessageId message = platform::RegisterWindowMessage("QuorinLibDefsMsg");
  return message;
}

std::string TProbe::ToText() const {
  std::string text;
  text += (name.empty() ? "<empty name>" : Plain(name)) + "\n";
  text += (context.empty() ? "<empty context>" : Plain(context)) + "\n";
  text += caseSensitive ? "<case>\n" : "<nocase>\n";
  text += allowNewProcess ? "<allownewprocess>\n" : "<disallownewprocess>\n";
  text += Keyword(target) + "\n";
  text += Keyword(type) + "\n";
  text += Plain(payload) + "\n";
  for (const auto& [key, link] : links) {
    // The key is one UTF-16 code unit turned into UTF-8 text.
    text += "linkitem\n" + Plain(platform::FromUtf16(std::u16string(1, key))) + "\n" +
            Keyword(link.kind) + "\n" + Plain(link.first) + "\n" + Plain(link.second) + "\n";
  }
  // The name line is always written, so the text is never empty here.
  text.pop_back();  // no line end after the last line
  return platform::MarkUtf8(text);
}

void TProbe::FromText(const std::string& text) {
  Tokens tokens(Plain(text));
  const auto next = [&] { return platform::MarkUtf8(tokens.Next()); };
  name = next();
  context = next();
  if (context == "<empty context>") context.clear();
  // caseSensitive is true only for exactly "<case>". allowNewProcess is only ever cleared here, so
  // any other marker keeps its current value.
  caseSensitive = next() == "<case>";
  if (next() == "<disallownewprocess>") allowNewProcess = false;
  // Unknown keywords fall back to the Unknown values.
  target = static_cast<ProbeTarget>(ValueOf(kTargetKeywords, next(), ProbeTargetUnknown));
  type = static_cast<ProbeType>(ValueOf(kTypeKeywords, next(), ProbeUnknown));
  payload = next();
  // The loop stops at the first token other than "linkitem", including the empty text after the
  // last token.
  while (next() == "linkitem") {
    const std::u16string keyUnits = platform::ToUtf16(next());
    // An unknown kind keyword falls back to FileLink.
    const auto kind = static_cast<ProbeLinkKind>(ValueOf(kLinkKeywords, next(), FileLink));
    const std::string first = next();
    const std::string second = next();
    // An empty key gives u'\0'. Only the first UTF-16 unit of the key is kept.
    AddLink(keyUnits.empty() ? u'\0' : keyUnits[0], kind, first, second);
  }
}

void TProbe::LoadFromFile(std::uint64_t n) {
  // fileNumber is set even when the file is missing or empty. valid is set only after text has
  // been parsed.
  fileNumber = n;
  const std::string path = ProbeFilePath(n);
  if (!FileExists(path)) return;
  TTextFile file(path, TTextFile::modeRead | TTextFile::shareDenyWrite);
  std::string text, line;
  while (file.ReadLine(line)) text += Plain(line) + "\r\n";
  if (text.empty()) return;
  FromText(platform::MarkUtf8(text));
  valid = true;
}

void TProbe::AddLink(char16_t key, ProbeLinkKind kind, const std::string& first,
                     const std::string& second) {
  // A link with an existing key replaces the earlier one.
  links[key] = ProbeLink{kind, first, second};
}
