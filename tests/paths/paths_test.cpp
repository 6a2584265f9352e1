/*
 * Checks the path helpers against tables of inputs and expected results. The helpers covered are
 * splitting a path into folder, file name, base name and extension, replacing an extension, and
 * the form-dependent rules of PathRules. Each row of a two-form table runs through two PathRules
 * objects, one built with false and one with true. The expected results show that the false one
 * writes backslash separators and the true one keeps forward slashes and treats a single leading
 * slash as a root. The variable tests change the process environment first, so their results
 * depend on it.
 */
#include "paths/paths.h"

#include <gtest/gtest.h>

#include "platform/system.h"

namespace {

// The two rule sets that every two-form table is checked against; the constructor flag is the only
// difference between them.
const PathRules windowsForm(false);
const PathRules unixForm(true);

// One input with its expected normalized result under each rule set, shared by both NormalizePath
// tables.
struct PathCase {
  const char* input;
  const char* windows;  // result outside Wine
  const char* unix;     // result on this (Unix) host
};

TEST(PathParts, FolderFileBaseAndExtension) {
  struct Case {
    const char* input;
    const char* folder;
    const char* file;
    const char* base;
    const char* extension;
  };
  // The "/x.cir" row shows that a root separator is dropped from the folder part, while
  // "C:\\b.txt" keeps it as "C:\\".
  const Case cases[] = {
      {"C:\\a\\b.txt", "C:\\a", "b.txt", "b", "txt"},
      {"C:\\b.txt", "C:\\", "b.txt", "b", "txt"},
      {"C:b.txt", "C:", "b.txt", "b", "txt"},
      {"b.txt", "", "b.txt", "b", "txt"},
      {"a\\b", "a", "b", "b", ""},
      {"a.d\\b", "a.d", "b", "b", ""},
      {"/home/u/x.cir", "/home/u", "x.cir", "x", "cir"},
      {"/x.cir", "", "x.cir", "x", "cir"},  // a last separator at position 0 gives nothing
  };
  // Each part is checked separately, with the input streamed as the failure message, so a bad row
  // names itself and the loop goes on.
  for (const auto& c : cases) {
    EXPECT_EQ(FolderPart(c.input), c.folder) << c.input;
    EXPECT_EQ(FileNamePart(c.input), c.file) << c.input;
    EXPECT_EQ(BaseName(c.input), c.base) << c.input;
    EXPECT_EQ(ExtensionOf(c.input), c.extension) << c.input;
  }
}

TEST(PathParts, ChangeExtensionAndNames) {
  // An extension is appended where none exists, and a dot in a folder name is not taken for one;
  // an empty path or an empty extension still gets the dot.
  EXPECT_EQ(ChangeExtension("a.d\\b", "log"), "a.d\\b.log");
  EXPECT_EQ(ChangeExtension("a\\b.cir", "raw"), "a\\b.raw");
  EXPECT_EQ(ChangeExtension("", "x"), ".x");
  EXPECT_EQ(ChangeExtension("a", ""), "a.");
  EXPECT_EQ(FileNameOf("name without separators"), "name without separators");
  EXPECT_EQ(FileNameOf("a/b\\c"), "c");
  // The drive colon is dropped and the letter keeps its case; with no separator after the drive,
  // the rest follows the letter directly, as "d:x" gives "/cygdrive/dx".
  EXPECT_EQ(ToCygwinPath("C:\\a\\b"), "/cygdrive/C/a/b");
  EXPECT_EQ(ToCygwinPath("d:x"), "/cygdrive/dx");
  EXPECT_EQ(ToBackslashes("a/b/c"), "a\\b\\c");
}

TEST(NormalizePath, BothForms) {
  // Dot segments collapse and doubled or trailing separators vanish; ".." above a root is dropped,
  // while leading ones on a relative path are kept, as "a/b/../../.." ends at "..". Drive and
  // share paths come out with backslashes under both forms.
  const PathCase cases[] = {
      {"a/./b/../c", "a\\c", "a/c"},
      {"../x", "..\\x", "../x"},
      {"/../x", "\\x", "/x"},
      {"C:/a/../../b", "C:\\b", "C:\\b"},
      {"//srv/share/d/../f", "\\\\srv\\share\\f", "\\\\srv\\share\\f"},
      {"//srv/share", "\\\\srv\\share", "\\\\srv\\share"},  // the share ends the text
      {"/home/u//sim/./run/", "\\home\\u\\sim\\run", "/home/u/sim/run"},
      {"a/b/../../..", "..", ".."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windowsForm.NormalizePath(c.input), c.windows) << c.input;
    EXPECT_EQ(unixForm.NormalizePath(c.input), c.unix) << c.input;
  }
}

TEST(Join, BothForms) {
  struct Case {
    const char* base;
    const char* relative;
    const char* windows;
    const char* unix;
  };
  // A relative part that is absolute under the form replaces the base; a single leading separator
  // keeps only the base's drive or share under the false form but stands alone as a root under the
  // true form.
  const Case cases[] = {
      {"C:\\dir", "\\x", "C:\\x", "/x"},  // one leading separator is a root on Unix
      {"C:", "x", "C:x", "C:x"},
      {"dir\\", "x", "dir\\x", "dir/x"},
      {"/home/u", "sim.cir", "\\home\\u\\sim.cir", "/home/u/sim.cir"},
      {"/home/u", "/etc/x", "\\home\\u\\etc\\x", "/etc/x"},  // absolute only on Unix
      {"", "a/b", "a\\b", "a/b"},
      {"a", "", "a", "a"},
      {"\\\\srv\\share\\d", "\\x", "\\\\srv\\share\\x", "/x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windowsForm.Join(c.base, c.relative), c.windows) << c.base << " + " << c.relative;
    EXPECT_EQ(unixForm.Join(c.base, c.relative), c.unix) << c.base << " + " << c.relative;
  }
}

TEST(IsAbsolutePath, BothForms) {
  struct Case {
    const char* path;
    bool windows;
    bool unix;
  };
  // A drive with a separator and a share prefix are absolute under both forms; a single leading
  // slash is absolute only under the true form, and "C:a" under neither.
  const Case cases[] = {
      {"C:\\a", true, true},     {"C:a", false, false},   {"\\\\srv\\s", true, true},
      {"/usr/bin", false, true}, {"rel/x", false, false}, {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windowsForm.IsAbsolutePath(c.path), c.windows) << c.path;
    EXPECT_EQ(unixForm.IsAbsolutePath(c.path), c.unix) << c.path;
  }
}

// These variables stay set for any later test in the process; ZSA_UNSET is removed so that
// references to it must stay as written.
TEST(NormalizePath, ExpandsVariables) {
  platform::SetEnv("ZSA_SUB", "sub");
  platform::UnsetEnv("ZSA_UNSET");
  platform::SetEnv("ZSA_DRIVE", "C:\\Users\\me");
  platform::SetEnv("ZSA_UNIXHOME", "/home/me");
  // Three reference forms are expanded: %NAME%, $NAME and ${NAME}. A reference to an unset
  // variable, or a "$" followed by a digit, is left as it is; under the false form a value that is
  // not absolute there is inserted with its slashes unchanged.
  const PathCase cases[] = {
      {"a/%ZSA_SUB%/b", "a\\sub\\b", "a/sub/b"},
      {"a/$ZSA_SUB/b", "a\\sub\\b", "a/sub/b"},
      {"a/${ZSA_SUB}x/b", "a\\subx\\b", "a/subx/b"},
      {"a/$ZSA_UNSET/b", "a\\$ZSA_UNSET\\b", "a/$ZSA_UNSET/b"},
      {"a/%ZSA_UNSET%/b", "a\\%ZSA_UNSET%\\b", "a/%ZSA_UNSET%/b"},
      // An absolute value replaces everything before the reference.
      {"x/$ZSA_DRIVE/y", "C:\\Users\\me\\y", "C:\\Users\\me\\y"},
      {"x/$ZSA_UNIXHOME/y", "x\\/home/me\\y", "/home/me/y"},
      {"cost$5", "cost$5", "cost$5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windowsForm.NormalizePath(c.input), c.windows) << c.input;
    EXPECT_EQ(unixForm.NormalizePath(c.input), c.unix) << c.input;
  }
}

TEST(ToUnixPath, FormsAndHost) {
  // Only the true form turns backslashes into slashes, and it leaves a drive path as it is; the
  // false form returns this input unchanged.
  EXPECT_EQ(windowsForm.ToUnixPath("a\\b"), "a\\b");
  EXPECT_EQ(unixForm.ToUnixPath("a\\b"), "a/b");
  EXPECT_EQ(unixForm.ToUnixPath("/home/u/a"), "/home/u/a");
  EXPECT_EQ(unixForm.ToUnixPath("C:\\x"), "C:\\x");  // a drive has no Unix form here
  EXPECT_EQ(ToUnixPathFromAnyForm("/home/u/a"), "/home/u/a");
}

// The free functions use the host's rules, which here match the true form, so a backslash inside a
// Unix path becomes a slash.
TEST(PathRulesOnHost, UseTheUnixForm) {
  EXPECT_TRUE(IsAbsolutePath("/tmp"));
  EXPECT_EQ(Join("/tmp/a", "b/../c"), "/tmp/a/c");
  EXPECT_EQ(NormalizePath("/tmp\\x"), "/tmp/x");
}

}  // namespace
