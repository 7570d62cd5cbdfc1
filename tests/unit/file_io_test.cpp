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

// Only a regular file is read, and only up to the limit: judged on the open file, which a FIFO
// without a writer does not keep from opening; a file whose size says less than it holds
// (/proc/self/maps says 0) is stopped at the limit all the same. A missing file is told apart.
TEST_F(FileIOFiles, ReadRegularFileReadsOnlyARegularFileUpToTheLimit) {
  ASSERT_TRUE(MakeDirs(at("d"), 0700).ok());
  ASSERT_TRUE(WriteFileAtomic(at("four"), "abcd").ok());
  ASSERT_TRUE(WriteFileAtomic(at("five"), "abcde").ok());
  ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", at("zero"));
  EXPECT_EQ(*ReadRegularFile(at("four"), 4), "abcd");
  const struct {
    std::string path, error;
  } refused[] = {
      {at("five"), "read " + at("five") + ": larger than 4 bytes"},
      {"/proc/self/maps", "read /proc/self/maps: larger than 4 bytes"},
      {at("d"), "read " + at("d") + ": is a directory"},
      {at("fifo"), "read " + at("fifo") + ": not a regular file"},
      {at("zero"), "read " + at("zero") + ": not a regular file"},
  };
  for (const auto& c : refused) {
    platform::ErrorCode err = 0;
    auto read = ReadRegularFile(c.path, 4, &err);
    ASSERT_FALSE(read) << c.path;
    EXPECT_EQ(read.error().message, c.error);
    EXPECT_EQ(err, 0);
  }
  platform::ErrorCode err = 0;
  auto missing = ReadRegularFile(at("none"), 4, &err);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(IsNotFound(err));
}

}  // namespace
}  // namespace qv::util::fileio
