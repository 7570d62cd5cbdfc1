// Paths resolved and directories opened beneath a root: links are followed only as far as they
// stay inside, and what is opened beneath the root is never reached through a link, also when
// one is put in after the path was resolved.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/files.h"
#include "test_helpers.h"

namespace qv::platform {
namespace {

namespace fs = std::filesystem;

class FilesBeneath : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = testing_support::MakeTempDir("qv-beneath");
    root_ = base_ + "/root";
    outside_ = base_ + "/outside";
    fs::create_directories(root_ + "/real");
    fs::create_directories(outside_);
    testing_support::WriteAll(root_ + "/real/f", "inside");
    testing_support::WriteAll(outside_ + "/f", "outside");
    fs::create_directory_symlink("real", root_ + "/in");
    fs::create_directory_symlink("../outside", root_ + "/out");
    fs::create_directory_symlink(outside_, root_ + "/abs");
    fs::create_symlink("../none", root_ + "/dangling");
    fs::create_symlink("loop", root_ + "/loop");
    fs::create_symlink("real/f", root_ + "/fl");
  }
  void TearDown() override { fs::remove_all(base_); }

  std::string read(const Directory& dir, const std::string& name) {
    File file;
    EXPECT_EQ(dir.OpenForReading(name, file), 0) << name;
    std::string text(64, '\0');
    size_t got = 0;
    EXPECT_EQ(file.Read(text.data(), text.size(), got), 0);
    text.resize(got);
    return text;
  }

  std::string base_, root_, outside_;
};

TEST_F(FilesBeneath, ResolvingFollowsLinksAsFarAsTheyStayInside) {
  const struct {
    const char* relative;
    std::optional<std::string> want;
  } cases[] = {
      {".", "."},
      {"", "."},
      {"real/f", "real/f"},
      {"./real//f", "real/f"},
      {"in/f", "real/f"},
      {"fl", "real/f"},
      {"in/new/deeper", "real/new/deeper"},
      {"in/../real/f", "real/f"},  // ".." where the link led: in "real", so the root
      {"new", "new"},
      {"out", std::nullopt},
      {"out/f", std::nullopt},
      {"out/new", std::nullopt},
      {"abs/new", std::nullopt},
      {"dangling", std::nullopt},
      {"dangling/x", std::nullopt},
      {"loop", std::nullopt},
      {"..", std::nullopt},
      {"real/../..", std::nullopt},
      {"new/../real", std::nullopt},  // ".." after a component that is not there
      {"/etc", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResolveBeneath(root_, c.relative), c.want) << c.relative;
  }
  EXPECT_EQ(ResolvePath(root_ + "/in/f"), fs::canonical(root_ + "/real/f").string());
}

TEST_F(FilesBeneath, OpeningNeverGoesThroughALink) {
  Directory dir;
  // A link where a directory is asked for: the system says it is no directory.
  EXPECT_EQ(Directory::OpenBeneath(root_, "in", false, 0, dir), ENOTDIR);
  EXPECT_EQ(Directory::OpenBeneath(root_, "out/new", true, 0700, dir), ENOTDIR);
  EXPECT_EQ(Directory::OpenBeneath(root_, "real/../real", false, 0, dir), EXDEV);
  EXPECT_FALSE(fs::exists(outside_ + "/new"));

  Directory top;
  ASSERT_EQ(Directory::OpenBeneath(root_, ".", false, 0, top), 0);
  File file;
  EXPECT_EQ(top.OpenForReading("fl", file), ELOOP);  // the last component too
  EXPECT_EQ(top.OpenForReading("real/f", file), EINVAL);
  EXPECT_TRUE(top.Has("dangling"));
  EXPECT_EQ(top.PermissionsOf("fl"), std::nullopt);

  ASSERT_EQ(Directory::OpenBeneath(root_, "real", false, 0, dir), 0);
  EXPECT_EQ(read(dir, "f"), "inside");
  ASSERT_EQ(Directory::OpenBeneath(root_, "made/a/b", true, 0700, dir), 0);
  EXPECT_TRUE(fs::is_directory(root_ + "/made/a/b"));
}

// The directory opened stays the one it was: a link put in its place afterwards (as a swap
// between a check and the use would) leads nothing written there to the outside.
TEST_F(FilesBeneath, ALinkPutInAfterTheOpeningDoesNotWin) {
  Directory dir;
  ASSERT_EQ(Directory::OpenBeneath(root_, "real", false, 0, dir), 0);
  fs::rename(root_ + "/real", root_ + "/real.old");
  fs::create_directory_symlink(outside_, root_ + "/real");

  File file;
  ASSERT_EQ(dir.CreateNew("new", 0600, file), 0);
  ASSERT_EQ(file.WriteAll("written"), 0);
  file.Close();
  EXPECT_EQ(testing_support::ReadAll(root_ + "/real.old/new"), "written");
  EXPECT_FALSE(fs::exists(outside_ + "/new"));
  EXPECT_EQ(read(dir, "f"), "inside");
}

TEST_F(FilesBeneath, RenamesReplaceOnlyWhenAsked) {
  Directory dir;
  ASSERT_EQ(Directory::OpenBeneath(root_, "real", false, 0, dir), 0);
  for (const char* name : {"t1", "t2"}) {
    File file;
    ASSERT_EQ(dir.CreateNew(name, 0600, file), 0);
    ASSERT_EQ(file.WriteAll(name), 0);
  }
  EXPECT_EQ(dir.Rename("t1", "f", false), EEXIST);
  EXPECT_EQ(read(dir, "f"), "inside");
  EXPECT_EQ(dir.Rename("t1", "g", false), 0);
  EXPECT_EQ(read(dir, "g"), "t1");
  EXPECT_FALSE(dir.Has("t1"));
  EXPECT_EQ(dir.Rename("t2", "f", true), 0);
  EXPECT_EQ(read(dir, "f"), "t2");
}

}  // namespace
}  // namespace qv::platform
