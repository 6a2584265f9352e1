#pragma once
// Path and file operations with the program's fixed rules. Texts are marked UTF-8; '\\' and '/'
// are both separators. On this host the Wine rules hold (a single leading separator is a root).
#include <string>
#include <vector>

// The rules that depend on the host form. The free functions below use the host's form;
// the other form exists so that both can be exercised.
class PathRules {
 public:
  explicit PathRules(bool wineForm) : wine_(wineForm) {}
  static PathRules Host();

  std::string NormalizePath(const std::string& path) const;
  std::string Join(const std::string& base, const std::string& relative) const;
  bool IsAbsolutePath(const std::string& path) const;
  std::string ToUnixPath(const std::string& path) const;
  // Length of the root at the start of a normalised path (drive, share or, under Wine, '/').
  size_t RootLength(const std::string& path) const;

 private:
  std::string CollapseDots(const std::string& path) const;
  std::string ExpandVariables(const std::string& path) const;
  bool IsAbsoluteNormalized(const std::string& plainPath) const;

  bool wine_;
};

// Folders and temporary files.
std::string ProgramFolder();
std::string TempFolder();
std::string UniqueTempFile(const std::string& prefix);

// Path parts (text only).
bool IsPathSeparator(char c);  // '\\' or '/'
std::string FolderPart(const std::string& path);
std::string FileNamePart(const std::string& path);
std::string ExtensionOf(const std::string& path);
std::string ChangeExtension(const std::string& path, const std::string& extension);
std::string BaseName(const std::string& path);
bool IsAbsolutePath(const std::string& path);
std::string NormalizePath(const std::string& path);
std::string Join(const std::string& base, const std::string& relative);
std::string ToBackslashes(const std::string& path);
std::string FileNameOf(const std::string& text);

// File system.
bool FileExists(const std::string& path);
bool IsDirectory(const std::string& path);
// Both paths name one existing entry (links followed).
bool SameEntry(const std::string& a, const std::string& b);
bool CreateDirectoryPath(const std::string& path, std::string* error = nullptr);
std::vector<std::string> ListMatching(const std::string& pattern);
std::vector<std::string> ListFolder(const std::string& folder);
std::string ResolveShortcut(const std::string& path);
std::vector<std::string> FindFiles(const std::string& folder, const std::string& extension,
                                   bool includeFolders);

// Error texts.
std::string SystemErrorText(int code);
std::string LastErrorText(const std::string& prefix, int* code = nullptr);

// Wine and Cygwin forms.
std::string ToUnixPath(const std::string& path);
std::string ToUnixPathFromAnyForm(const std::string& path);  // ToBackslashes, then ToUnixPath
std::string ToCygwinPath(const std::string& path);
