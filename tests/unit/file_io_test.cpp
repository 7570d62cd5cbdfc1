// Lexical paths in both styles (the Windows style is the Windows build's native one, so its
// rules are checked here too), and the file helpers built on the platform's primitives.
#include "util/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace qv::util::fileio {
namespace {

struct PathCase {
  std::string path;
  std::string clean, dir, base;
};

TEST(FileIOPaths, PosixStyle) {
  const PathCase cases[] = {
      {"", ".", ".", "."},
      {"a/b", "a/b", "a", "b"},
      {"a//b/./c/..", "a/b", "a", "b"},
      {"/a/../../b/", "/b", "/", "b"},
      {"../../x", "../../x", "../..", "x"},
      {"/", "/", "/", "/"},
      {"a\\b", "a\\b", ".", "a\\b"},  // a backslash is part of a name
      {"C:/x", "C:/x", "C:", "x"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(CleanPath(c.path, PathStyle::Posix), c.clean);
    EXPECT_EQ(DirName(c.path, PathStyle::Posix), c.dir);
    EXPECT_EQ(BaseName(c.path, PathStyle::Posix), c.base);
  }
  EXPECT_EQ(JoinPath({"out/x", "", "app.zip"}, PathStyle::Posix), "out/x/app.zip");
  EXPECT_EQ(JoinPath({"", ""}, PathStyle::Posix), "");
}

TEST(FileIOPaths, WindowsStyle) {
  const PathCase cases[] = {
      {"", ".", ".", "."},
      {"a/b\\c", "a\\b\\c", "a\\b", "c"},
      {"out//x/./..\\y", "out\\y", "out", "y"},
      {"/tmp/qv/cfg", "\\tmp\\qv\\cfg", "\\tmp\\qv", "cfg"},
      {"\\..\\x", "\\x", "\\", "x"},
      {"C:\\Users\\me\\.config", "C:\\Users\\me\\.config", "C:\\Users\\me", ".config"},
      {"c:/", "c:\\", "c:\\", "\\"},
      {"C:", "C:.", "C:.", "."},
      {"C:x\\..\\..", "C:..", "C:.", ".."},
      {"\\\\srv\\share\\a\\..\\b", "\\\\srv\\share\\b", "\\\\srv\\share\\", "b"},
      {"//srv/share", "\\\\srv\\share", "\\\\srv\\share", "."},
      {"\\\\srv", "\\srv", "\\", "srv"},  // no share: not a volume
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(CleanPath(c.path, PathStyle::Windows), c.clean);
    EXPECT_EQ(DirName(c.path, PathStyle::Windows), c.dir);
    EXPECT_EQ(BaseName(c.path, PathStyle::Windows), c.base);
  }
  EXPECT_EQ(JoinPath({"out/x", "app.zip"}, PathStyle::Windows), "out\\x\\app.zip");
  EXPECT_EQ(JoinPath({"C:\\Users\\me", ".config", "quorvik-cli"}, PathStyle::Windows),
            "C:\\Users\\me\\.config\\quorvik-cli");
  // A bare drive names that drive's current directory: nothing goes between.
  EXPECT_EQ(JoinPath({"C:", "x"}, PathStyle::Windows), "C:x");
  EXPECT_EQ(JoinPath({"", ".config", "quorvik-cli"}, PathStyle::Windows), ".config\\quorvik-cli");
}

TEST(FileIOPaths, NamesWindowsReadAsSomethingElse) {
  for (const char* name :
       {"CON", "nul", "Aux.txt", "com1", "LPT9.log", "nul .txt", "app.zip:x", "C:app", "a?b", "a*",
        "a\"b", "a<b", "tab\there", "trailing.", "trailing "}) {
    EXPECT_TRUE(IsReservedName(name, PathStyle::Windows)) << name;
    EXPECT_FALSE(IsReservedName(name, PathStyle::Posix)) << name;
  }
  // The devices beyond the classic ones: port 0, the superscript ports Windows reads as 1 to 3,
  // the console's two ends and the clock; in any case and with any extension.
  for (const char* name : {"COM0", "lpt0.txt", "COM¹", "com².zip", "LPT³", "Lpt¹.log", "CONIN$",
                           "conout$.txt", "Clock$", "CLOCK$.tar.gz", "conin$ .x"}) {
    EXPECT_TRUE(IsReservedName(name, PathStyle::Windows)) << name;
    EXPECT_FALSE(IsReservedName(name, PathStyle::Posix)) << name;
  }
  for (const char* name : {"app.zip", "console.txt", "com10", "lpt00", "com¹0", "com⁴", "lpt´",
                           "nul_", "conin", "conout$x", "clock", "x.CON", ".hidden", "说明.txt"}) {
    EXPECT_FALSE(IsReservedName(name, PathStyle::Windows)) << name;
  }
}

class FileIOFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("qv-fileio-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string at(const std::string& rel) const { return (dir_ / rel).string(); }
  std::filesystem::path dir_;
};

TEST_F(FileIOFiles, AtomicWriteReplacesWholeFilesOwnerOnlyAndLeavesNoTemporaryFile) {
  ASSERT_TRUE(MakeDirs(at("a/b"), 0700).ok());
  ASSERT_TRUE(WriteFileAtomic(at("a/b/f"), "first").ok());
  std::filesystem::permissions(at("a/b/f"), std::filesystem::perms::all);
  ASSERT_TRUE(WriteFileAtomic(at("a/b/f"), "second").ok());
  EXPECT_EQ(*ReadFile(at("a/b/f")), "second");
  struct stat st;
  ASSERT_EQ(stat(at("a/b/f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  size_t entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(at("a/b"))) entries++;
  EXPECT_EQ(entries, 1u);
}

TEST_F(FileIOFiles, FailuresNameTheOperationAndPath) {
  platform::ErrorCode err = 0;
  auto missing = ReadFile(at("none"), &err);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(IsNotFound(err));
  EXPECT_EQ(missing.error().message, "open " + at("none") + ": no such file or directory");

  ASSERT_TRUE(MakeDirs(at("d"), 0700).ok());
  auto directory = ReadFile(at("d"));
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message, "read " + at("d") + ": is a directory");
  EXPECT_EQ(RemoveFile(at("none")).error().message,
            "remove " + at("none") + ": no such file or directory");
  // A temporary file cannot be made in a directory that is not there; the target is named.
  EXPECT_EQ(WriteFileAtomic(at("none/f"), "x").error().message,
            "open " + at("none/f") + ": no such file or directory");
}

}  // namespace
}  // namespace qv::util::fileio
