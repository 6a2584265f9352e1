/*
 * Tests the path and file helpers on real files in sandbox folders: making folder paths, file and
 * folder queries, private temp folders, wildcard listing, reading shell link files, recursive
 * search through folders, links and shortcuts, and error texts. MakeShortcut writes just enough of
 * a shell link for ResolveShortcut and FindFiles to follow, and Sorted puts listings into a fixed
 * order before they are compared.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "paths/paths.h"
#include "platform/instance_lock.h"
#include "platform/marked_text.h"
#include "platform/system.h"
#include "tests/support/sandbox.h"

namespace fs = std::filesystem;
using testsupport::NewFolder;
using testsupport::WriteFile;

namespace {

// A minimal shell link: header, LinkInfo with a local base path (ANSI) and a suffix.
std::string MakeShortcut(const std::string& base, const std::string& suffix = "") {
  // The header is 0x4C bytes and starts with its own size; put32 writes each value little-endian,
  // lowest byte first.
  std::string link(0x4C, '\0');
  const auto put32 = [](std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
  };
  put32(link, 0, 0x4C);
  const unsigned char clsid[16] = {0x01, 0x14, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
  std::copy(clsid, clsid + 16, link.begin() + 4);
  put32(link, 0x14, 0x2);  // HasLinkInfo
  // LinkInfo: header size 0x1C at offset 4, flags at 8, base path offset at 0x10 and suffix offset
  // at 0x18, both counted from this part's start. For base "/x" and no suffix: base at 0x1C,
  // suffix at 0x1F, total 0x20.
  std::string info(0x1C, '\0');
  put32(info, 4, 0x1C);
  put32(info, 8, 0x1);  // VolumeIDAndLocalBasePath
  put32(info, 0x10, static_cast<uint32_t>(info.size()));
  info += base + '\0';
  put32(info, 0x18, static_cast<uint32_t>(info.size()));
  info += suffix + '\0';
  // The total size goes in last, once both strings and their NULs are appended.
  put32(info, 0, static_cast<uint32_t>(info.size()));
  return link + info;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

TEST(CreateDirectoryPath, MakesEveryMissingLevel) {
  const std::string root = NewFolder("mk");
  std::string error;
  EXPECT_TRUE(CreateDirectoryPath(root + "/a/b/c", &error)) << error;
  EXPECT_TRUE(IsDirectory(root + "/a/b/c"));
  EXPECT_TRUE(CreateDirectoryPath(root + "/a/b/c", &error));  // exists already
}

TEST(CreateDirectoryPath, FailsOverAPlainFile) {
  const std::string root = NewFolder("mk");
  WriteFile(root + "/file", "x");
  std::string error;
  EXPECT_FALSE(CreateDirectoryPath(root + "/file/sub/deeper", &error));
  // The error text starts and ends with a space and names the first level that is a plain file; no
  // level below it is made.
  EXPECT_EQ(error, " File with the name \"" + root + "/file\" already exists. ");
  EXPECT_FALSE(fs::exists(root + "/file/sub"));
}

TEST(CreateDirectoryPath, FailsOverADanglingLinkWithTheReason) {
  const std::string root = NewFolder("mk");
  fs::create_symlink(root + "/nowhere", root + "/link");
  const std::string reason = " Symbolic link \"" + root + "/link\" points to a missing target. ";
  // The dangling link gives the same reason whether it is the path itself or a level above it, and
  // its target is never created.
  for (const std::string& path : {root + "/link", root + "/link/sub"}) {
    std::string error;
    EXPECT_FALSE(CreateDirectoryPath(path, &error)) << path;
    EXPECT_EQ(error, reason) << path;
  }
  EXPECT_FALSE(fs::exists(root + "/nowhere"));
}

TEST(FileQueries, FilesFoldersAndDevices) {
  const std::string root = NewFolder("q");
  WriteFile(root + "/f.txt", "x");
  EXPECT_TRUE(FileExists(root + "/f.txt"));
  // FileExists holds only for regular files: a folder and a device both give false.
  EXPECT_FALSE(FileExists(root));
  EXPECT_FALSE(FileExists("/dev/null"));
  EXPECT_FALSE(FileExists(root + "/missing"));
  EXPECT_TRUE(IsDirectory(root));
  EXPECT_TRUE(IsDirectory(root + "/"));
  EXPECT_TRUE(IsDirectory("/"));
  EXPECT_FALSE(IsDirectory(root + "/f.txt"));
}

TEST(FileQueries, SameEntryThroughOtherNamesAndLinks) {
  const std::string root = NewFolder("same");
  WriteFile(root + "/f.txt", "x");
  WriteFile(root + "/g.txt", "x");
  std::filesystem::create_symlink(root + "/f.txt", root + "/link");
  // The path through .. and . names the same file, and so does the symbolic link; a missing path
  // matches nothing, not even itself.
  EXPECT_TRUE(SameEntry(root + "/f.txt", root + "/../" + FileNamePart(root) + "/./f.txt"));
  EXPECT_TRUE(SameEntry(root + "/link", root + "/f.txt"));
  EXPECT_FALSE(SameEntry(root + "/f.txt", root + "/g.txt"));  // equal bytes, two files
  EXPECT_FALSE(SameEntry(root + "/missing", root + "/missing"));
}

TEST(TempFiles, PrivateFolderAndUniqueNames) {
  const std::string folder = TempFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::string a = UniqueTempFile("tprobe"), b = UniqueTempFile("tprobe");
  EXPECT_NE(a, b);
  EXPECT_EQ(FolderPart(a) + "/", folder);
  // Only the first three characters of the prefix reach the name, the extension is tmp, and the
  // file is created.
  EXPECT_EQ(FileNamePart(a).substr(0, 3), "tpr");
  EXPECT_EQ(ExtensionOf(a), "tmp");
  EXPECT_TRUE(FileExists(a));
}

// A private folder that another user planted, owns or may write to is refused, and says why.
TEST(TempFiles, RefusesAFolderAnotherUserControls) {
  const std::string own = "quorin-" + std::to_string(platform::CurrentUid());
  const struct {
    const char* name;
    std::function<void(const std::string& folder)> plant;
    std::string why;
  } cases[] = {
      {"a link",
       [](const std::string& folder) {
         fs::create_directory_symlink(NewFolder("elsewhere"), folder);
       },
       "it is a symbolic link"},
      {"group-writable",
       [](const std::string& folder) {
         fs::create_directory(folder);
         fs::permissions(folder, fs::perms::owner_all | fs::perms::group_all);
       },
       "other users may write to it"},
      {"another user's",
       [](const std::string& folder) {
         fs::create_directory(folder);
         fs::permissions(folder, fs::perms::owner_all);
         ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
       },
       "it belongs to another user (uid 65534)"},
  };
  const std::string saved = *platform::GetEnv("TMPDIR");
  for (const auto& c : cases) {
    // Giving a folder to uid 65534 needs root, so that case is skipped for other users.
    if (platform::CurrentUid() != 0 && c.why.starts_with("it belongs")) continue;  // needs root
    const std::string tmp = NewFolder("othertmp");
    c.plant(tmp + "/" + own);
    platform::SetEnv("TMPDIR", tmp);
    // A refused folder gives empty names for the folder and for files in it, and adds a line
    // naming the folder and the reason to RefusedFolders.
    EXPECT_EQ(TempFolder(), "") << c.name;
    EXPECT_EQ(UniqueTempFile("x"), "") << c.name;
    const std::vector<std::string> refused = platform::RefusedFolders();
    EXPECT_NE(std::find(refused.begin(), refused.end(),
                        "The temporary folder " + tmp + "/" + own + " is not used: " + c.why),
              refused.end())
        << c.name;
    // The runtime folder is held to the same rule.
    const std::string runtime = *platform::GetEnv("XDG_RUNTIME_DIR");
    platform::SetEnv("XDG_RUNTIME_DIR", tmp + "/" + own);
    EXPECT_EQ(platform::RuntimeFolder(), "") << c.name;
    platform::SetEnv("XDG_RUNTIME_DIR", runtime);
  }
  platform::SetEnv("TMPDIR", saved);
}

TEST(Listing, MatchesWildcardsWithoutDots) {
  const std::string root = NewFolder("ls");
  for (const char* name : {"a.cir", "b.CIR", "c.raw", "noext"}) WriteFile(root + "/" + name, "");
  fs::create_directory(root + "/sub");
  // *.* matches names with no dot and folders too, *.cir matches the extension in any case, and ?
  // stands for one character.
  EXPECT_EQ(Sorted(ListMatching(root + "/*.*")),
            (std::vector<std::string>{"a.cir", "b.CIR", "c.raw", "noext", "sub"}));
  EXPECT_EQ(Sorted(ListMatching(root + "/*.cir")), (std::vector<std::string>{"a.cir", "b.CIR"}));
  EXPECT_EQ(Sorted(ListMatching(root + "/?.raw")), (std::vector<std::string>{"c.raw"}));
  EXPECT_EQ(ListFolder(root).size(), 5u);
  EXPECT_TRUE(ListFolder(root + "/a.cir").empty());
}

TEST(ResolveShortcut, ReadsTheLocalTarget) {
  const std::string root = NewFolder("lnk");
  WriteFile(root + "/t.lnk", MakeShortcut("/opt/target", "/file.txt"));
  EXPECT_EQ(ResolveShortcut(root + "/t.lnk"), "/opt/target/file.txt");
  WriteFile(root + "/bad.lnk", "not a link at all");
  EXPECT_EQ(ResolveShortcut(root + "/bad.lnk"), "");
  // The first 0x50 bytes hold the whole 0x4C-byte header but only four bytes of the LinkInfo, so
  // the file is refused.
  WriteFile(root + "/short.lnk", MakeShortcut("/x").substr(0, 0x50));  // cut off
  EXPECT_EQ(ResolveShortcut(root + "/short.lnk"), "");
  EXPECT_EQ(ResolveShortcut(root + "/missing.lnk"), "");
  EXPECT_EQ(ResolveShortcut(""), "");
}

TEST(FindFiles, DescendsSortedFoldersAndShortcutsFirst) {
  const std::string root = NewFolder("find");
  const std::string other = NewFolder("linked");
  fs::create_directories(root + "/b");
  fs::create_directories(root + "/a");
  WriteFile(root + "/top.cir", "");
  WriteFile(root + "/top.raw", "");
  WriteFile(root + "/a/x.CIR", "");
  WriteFile(root + "/b/y.cir", "");
  WriteFile(other + "/z.cir", "");
  WriteFile(root + "/c.lnk", MakeShortcut(other));
  // Extensions match in any case; folders and shortcuts, in name order a, b, c.lnk, are searched
  // before the top level's own files, so z.cir from the shortcut's target comes before top.cir.
  EXPECT_EQ(FindFiles(root, "cir", false),
            (std::vector<std::string>{root + "/a/x.CIR", root + "/b/y.cir", other + "/z.cir",
                                      root + "/top.cir"}));
  // With "*" and the flag true, folders and the .lnk file itself are listed as entries too.
  const auto everything = FindFiles(root, "*", true);
  EXPECT_NE(std::find(everything.begin(), everything.end(), root + "/a"), everything.end());
  EXPECT_NE(std::find(everything.begin(), everything.end(), root + "/c.lnk"), everything.end());
  EXPECT_TRUE(FindFiles(root + "/top.cir", "*", false).empty());
}

TEST(FindFiles, EndsOnACycleOfLinks) {
  const std::string root = NewFolder("cycle");
  fs::create_directories(root + "/d");
  WriteFile(root + "/d/f.txt", "");
  fs::create_directory_symlink(root, root + "/d/up");
  WriteFile(root + "/d/self.lnk", MakeShortcut(root + "/d"));
  // The symlink up to root and the shortcut back to d both lead into folders already searched, so
  // the search ends and f.txt appears once.
  const auto found = FindFiles(root, "txt", false);
  EXPECT_EQ(found, (std::vector<std::string>{root + "/d/f.txt"}));
}

TEST(ErrorTexts, FixedAndSystemTexts) {
  // Codes 126 and 193 have texts of their own; other codes give the system's text for that errno
  // value.
  EXPECT_EQ(SystemErrorText(126),
            "The specified module or one of its sub-modules could not be found.");
  EXPECT_EQ(SystemErrorText(193), "It is not valid Win64 application.");
  EXPECT_EQ(SystemErrorText(ENOENT), "No such file or directory");
  int code = 0;
  errno = ENOENT;
  // LastErrorText joins the context and the text of errno with a line feed and stores the errno
  // value through the pointer; an empty context gives the system text alone.
  EXPECT_EQ(LastErrorText("Opening x", &code), "Opening x\nNo such file or directory");
  EXPECT_EQ(code, ENOENT);
  errno = ENOENT;
  EXPECT_EQ(LastErrorText(""), "No such file or directory");
  errno = ENOENT;
  // A marked context yields a marked whole, with the system text inside the marking.
  EXPECT_EQ(LastErrorText(platform::MarkUtf8("Opening zo\xC3\xAB")),
            platform::MarkUtf8("Opening zo\xC3\xAB\nNo such file or directory"));
}

TEST(ProgramFolder, IsTheFolderOfThisExecutable) {
  EXPECT_TRUE(IsDirectory(ProgramFolder()));
  EXPECT_TRUE(FileExists(Join(ProgramFolder(), "util_tests")));
}
