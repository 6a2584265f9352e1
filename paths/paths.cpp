/*
 * Handles paths as text, with '\\' and '/' both separating parts. A PathRules value picks one of
 * two root conventions: drive and share roots only, or those plus a single leading separator.
 * NormalizePath runs CollapseDots, then ExpandVariables, and under the second convention turns
 * backslashes into slashes when the path has no drive or share root. IsAbsolutePath, Join and
 * ToUnixPath all judge paths through that normalised form. The free wrappers build the host's
 * rules through PathRules::Host on each call, while FolderPart, FileNamePart, ExtensionOf and the
 * like only split text. Most functions unmark their input with PlainUtf8 before scanning it and
 * mark the result again with MarkUtf8.
 */
#include "paths/paths.h"

#include <algorithm>
#include <cctype>

#include "platform/marked_text.h"
#include "platform/system.h"

namespace {

using platform::MarkUtf8;
using platform::PlainUtf8;

// A colon also ends a part, so "C:file" splits into the folder "C:" and the name "file".
bool IsPartSeparator(char c) {
  return IsPathSeparator(c) || c == ':';
}

// Scans from the end and returns npos when there is no separator or colon, as for "name.txt".
size_t LastPartSeparator(const std::string& path) {
  for (size_t i = path.size(); i-- > 0;) {
    if (IsPartSeparator(path[i])) return i;
  }
  return std::string::npos;
}

// A separator must follow the colon: "C:\x" is a drive path, while "C:x" and "C:" are not.
bool IsDrivePath(const std::string& p) {
  return p.size() >= 3 && p[1] == ':' && IsPathSeparator(p[2]);
}

bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Two leading separators make a root: a server's share, as in \\server\share.
bool IsSharePath(const std::string& p) {
  return p.size() >= 2 && IsPathSeparator(p[0]) && IsPathSeparator(p[1]);
}

// End of the share name of a share path: the index of the separator after the share, or the
// text's end. npos when there is no server and share name.
size_t ShareEnd(const std::string& p) {
  // Only called on share paths, so p has at least two characters. For "\\srv\sh\x", serverEnd is 5
  // and the result is 8. For "\\srv", serverEnd reaches the end, and for "\\\x" it is 2; both give
  // npos.
  const size_t serverEnd = std::find_if(p.begin() + 2, p.end(), IsPathSeparator) - p.begin();
  if (serverEnd == 2 || serverEnd >= p.size()) return std::string::npos;
  return std::find_if(p.begin() + static_cast<long>(serverEnd) + 1, p.end(), IsPathSeparator) -
         p.begin();
}

}  // namespace

bool IsPathSeparator(char c) {
  return c == '\\' || c == '/';
}

// The Wine rules are chosen exactly when the host is Unix.
PathRules PathRules::Host() {
  return PathRules(platform::IsUnixHost());
}

// Examples: "\\srv\sh\x" gives 8 (the share plus its separator), "\\srv\sh" gives 7 because min
// clamps to the size, "\\srv" gives 2 and "C:\x" gives 3. Under Wine, "/usr" gives 1.
size_t PathRules::RootLength(const std::string& p) const {
  if (IsSharePath(p)) {
    const size_t end = ShareEnd(p);
    return end == std::string::npos ? 2 : std::min(end + 1, p.size());
  }
  if (IsDrivePath(p)) return 3;
  if (wine_ && !p.empty() && IsPathSeparator(p[0])) return 1;
  return 0;
}

// Works on a slash copy so that one split serves both separators, and returns backslashes. A drive
// or share root is kept as it is. A ".." cancels the last ordinary part; when there is nothing to
// cancel it is kept in a relative path and dropped after an absolute root. Example: "C:\a\..\..\b"
// gives "C:\b", while "a/../../b" gives "..\b".
std::string PathRules::CollapseDots(const std::string& input) const {
  std::string path = input;
  std::replace(path.begin(), path.end(), '\\', '/');
  std::string root;
  if (IsSharePath(path)) {
    root = path.substr(0, ShareEnd(path));  // the whole text when it names no share
  } else if (path.size() >= 2 && path[1] == ':') {
    root = path.substr(0, 2);
  }
  const std::string body = path.substr(root.size());
  const bool absolute = !body.empty() && body[0] == '/';
  std::vector<std::string> parts;
  size_t normalCount = 0;  // trailing pushed components that are not ".."
  // After a trailing slash, start equals body.size(), so a last empty part is visited and skipped;
  // the loop ends once start passes the size.
  for (size_t start = 0; start <= body.size();) {
    size_t end = body.find('/', start);
    if (end == std::string::npos) end = body.size();
    const std::string part = body.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (normalCount > 0) {
        parts.pop_back();
        --normalCount;
      } else if (!absolute) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
    ++normalCount;
  }
  // An absolute body with no parts left still yields the root plus one separator, so "C:\.."
  // becomes "C:\".
  std::string result = root;
  if (absolute) result += '/';
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) result += '/';
    result += parts[i];
  }
  std::replace(result.begin(), result.end(), '/', '\\');
  return result;
}

// Recognises ${name}, $name (letters, digits and '_') and %name%. An unclosed or empty reference
// stays as text. A reference to an unset variable is skipped over unchanged. Substituted text is
// never scanned again, because i moves past it.
std::string PathRules::ExpandVariables(const std::string& text) const {
  std::string result = text;
  for (size_t i = 0; i < result.size();) {
    size_t refEnd = std::string::npos;
    std::string name;
    if (result[i] == '$' && i + 1 < result.size() && result[i + 1] == '{') {
      const size_t close = result.find('}', i + 2);
      if (close != std::string::npos) {
        name = result.substr(i + 2, close - i - 2);
        refEnd = close + 1;
      }
    } else if (result[i] == '$') {
      size_t k = i + 1;
      while (k < result.size() && IsNameChar(result[k])) ++k;
      if (k > i + 1) {
        name = result.substr(i + 1, k - i - 1);
        refEnd = k;
      }
    } else if (result[i] == '%') {
      const size_t close = result.find('%', i + 1);
      if (close != std::string::npos && close > i + 1) {
        name = result.substr(i + 1, close - i - 1);
        refEnd = close + 1;
      }
    }
    if (refEnd == std::string::npos) {
      ++i;
      continue;
    }
    const auto value = platform::GetEnv(name);
    if (!value) {
      i = refEnd;
      continue;
    }
    // An absolute value starts the path afresh: what stood before it is dropped.
    if (IsAbsoluteNormalized(CollapseDots(*value))) {
      result = *value + result.substr(refEnd);
      i = value->size();
    } else {
      // Otherwise the value is spliced in place of the reference, and scanning resumes right after
      // it.
      result = result.substr(0, i) + *value + result.substr(refEnd);
      i += value->size();
    }
  }
  return result;
}

std::string PathRules::NormalizePath(const std::string& path) const {
  std::string result = ExpandVariables(CollapseDots(PlainUtf8(path)));
  if (wine_ && !IsDrivePath(result) && !IsSharePath(result)) {
    std::replace(result.begin(), result.end(), '\\', '/');
  }
  return MarkUtf8(result);
}

// Normalises first, so a variable whose value is absolute makes the whole path absolute.
bool PathRules::IsAbsolutePath(const std::string& path) const {
  return IsAbsoluteNormalized(PlainUtf8(NormalizePath(path)));
}

// Expects unmarked, normalised text. Under Wine any leading separator is a root; otherwise only
// share paths and drive paths such as "C:\" count.
bool PathRules::IsAbsoluteNormalized(const std::string& p) const {
  if (IsSharePath(p)) return true;
  if (wine_ && !p.empty() && IsPathSeparator(p[0])) return true;
  return IsDrivePath(p);
}

// An absolute relative part, or an empty base, gives the relative part alone. Under Wine a leading
// separator already makes the relative part absolute. Otherwise such a part keeps only the base's
// root: "C:\a\b" with "\c" gives "C:\c", and "\\srv\sh\a" with "\c" gives "\\srv\sh\c". In every
// other case a backslash joins the two, unless the base already ends in a separator or colon; so
// "C:" with "x" gives "C:x".
std::string PathRules::Join(const std::string& baseText, const std::string& relativeText) const {
  if (IsAbsolutePath(relativeText) || PlainUtf8(baseText).empty())
    return NormalizePath(relativeText);
  if (PlainUtf8(relativeText).empty()) return NormalizePath(baseText);
  std::string base = PlainUtf8(baseText);
  const std::string relative = PlainUtf8(relativeText);
  if (IsPathSeparator(relative[0])) {
    if (IsSharePath(base)) {
      const size_t end = ShareEnd(base);
      if (end != std::string::npos && end < base.size()) base.resize(end);
    } else if (base.size() >= 2 && base[1] == ':') {
      base.resize(2);
    } else if (IsPathSeparator(base.back())) {
      base.pop_back();
    }
  } else if (!IsPathSeparator(base.back()) && base.back() != ':') {
    base += '\\';
  }
  return NormalizePath(base + relative);
}

// Without the Wine rules the path is returned unchanged. With them, drive paths come back as they
// are, and any other path has its backslashes turned to slashes without being normalised; for
// example, "a\b" becomes "a/b".
std::string PathRules::ToUnixPath(const std::string& path) const {
  if (!wine_) return path;
  std::string p = PlainUtf8(path);
  // On this host an absolute path already names the Unix file; only a drive path has no Unix form.
  if (IsAbsolutePath(path) && IsDrivePath(p)) return path;
  std::replace(p.begin(), p.end(), '\\', '/');
  return MarkUtf8(p);
}

// A root separator is kept: "C:\a" gives "C:\" and "C:a" gives "C:". "a\b" gives "a", while "\a"
// and "name" give empty text.
std::string FolderPart(const std::string& path) {
  const std::string p = PlainUtf8(path);
  const size_t pos = LastPartSeparator(p);
  if (pos == std::string::npos || pos == 0) return {};
  if (p[pos] == ':' || p[pos - 1] == ':') return MarkUtf8(p.substr(0, pos + 1));
  return MarkUtf8(p.substr(0, pos));
}

// Returns what follows the last separator or colon, the whole text when there is none, and empty
// text for a trailing separator.
std::string FileNamePart(const std::string& path) {
  const std::string p = PlainUtf8(path);
  const size_t pos = LastPartSeparator(p);
  return MarkUtf8(pos == std::string::npos ? p : p.substr(pos + 1));
}

// A dot before the last separator belongs to a folder: "a.b\c" has no extension, "c.tar.gz" gives
// "gz" and "a." gives empty text.
std::string ExtensionOf(const std::string& path) {
  const std::string p = PlainUtf8(path);
  const size_t dot = p.rfind('.');
  if (dot == std::string::npos) return {};
  const size_t sep = LastPartSeparator(p);
  if (sep != std::string::npos && sep > dot) return {};
  return MarkUtf8(p.substr(dot + 1));
}

// Replaces what follows the file name's last dot, or else appends a dot and the extension:
// ("a.txt", "md") gives "a.md", and ("a.b\c", "md") gives "a.b\c.md".
std::string ChangeExtension(const std::string& path, const std::string& extension) {
  const std::string p = PlainUtf8(path);
  const std::string ext = PlainUtf8(extension);
  const size_t dot = p.rfind('.');
  const size_t sep = LastPartSeparator(p);
  if (dot != std::string::npos && (sep == std::string::npos || sep < dot))
    return MarkUtf8(p.substr(0, dot + 1) + ext);
  return MarkUtf8(p + "." + ext);
}

// Drops only the last extension: "x\a.tar.gz" gives "a.tar".
std::string BaseName(const std::string& path) {
  const std::string name = PlainUtf8(FileNamePart(path));
  const size_t dot = name.rfind('.');
  return MarkUtf8(dot == std::string::npos ? name : name.substr(0, dot));
}

bool IsAbsolutePath(const std::string& path) {
  return PathRules::Host().IsAbsolutePath(path);
}
std::string NormalizePath(const std::string& path) {
  return PathRules::Host().NormalizePath(path);
}
std::string Join(const std::string& base, const std::string& relative) {
  return PathRules::Host().Join(base, relative);
}

std::string ToBackslashes(const std::string& path) {
  std::string p = path;
  std::replace(p.begin(), p.end(), '/', '\\');
  return p;
}

// Splits on both separators but not on ':', unlike FileNamePart, and works on the text as given.
std::string FileNameOf(const std::string& text) {
  const size_t pos = text.find_last_of("/\\");
  return pos == std::string::npos ? text : text.substr(pos + 1);
}

std::string ToUnixPath(const std::string& path) {
  return PathRules::Host().ToUnixPath(path);
}
// Slashes become backslashes first, so under the Wine rules a drive path written "C:/x" comes back
// as "C:\x".
std::string ToUnixPathFromAnyForm(const std::string& path) {
  return ToUnixPath(ToBackslashes(path));
}

// Drive paths map into the /cygdrive tree, keeping the letter's case: "C:\a\b" becomes
// "/cygdrive/C/a/b".
std::string ToCygwinPath(const std::string& path) {
  std::string p = path;
  std::replace(p.begin(), p.end(), '\\', '/');
  if (p.size() >= 3 && p[1] == ':') p = "/cygdrive/" + std::string(1, p[0]) + p.substr(2);
  return p;
}
