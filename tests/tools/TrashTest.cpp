#include "tools/Trash.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace quelda::tools {
namespace {

namespace fs = std::filesystem;

// Every test sets up its own trash in a fresh folder, through the
// environment, and puts the environment back afterwards.
class TrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* var : {"XDG_DATA_HOME", "HOME", "PATH"}) {
      const char* v = std::getenv(var);
      saved_.emplace_back(var, v ? std::optional<std::string>(v) : std::nullopt);
    }
    ::setenv("XDG_DATA_HOME", (d_ + "data").c_str(), 1);
    ::setenv("HOME", (d_ + "home").c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [var, value] : saved_) {
      if (value) ::setenv(var.c_str(), value->c_str(), 1);
      else ::unsetenv(var.c_str());
    }
  }

  test::TempDir tmp_;
  std::string d_ = tmp_.Path().string() + "/";
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(TrashTest, TrashFolderFollowsXdgDataHomeThenHome) {
  EXPECT_EQ(TrashDirectory(), d_ + "data/Trash");
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(TrashDirectory(), d_ + "home/.local/share/Trash");
}

TEST_F(TrashTest, EmptyTrashRemovesItemsAndNeverFollowsLinks) {
  const std::string trash = d_ + "data/Trash/";
  fs::create_directories(trash + "files/folder/locked");
  fs::create_directories(trash + "info");
  test::WriteFile(trash + "files/one.txt", "1");
  test::WriteFile(trash + "files/folder/locked/inner", "2");
  fs::permissions(trash + "files/folder/locked", fs::perms::owner_read | fs::perms::owner_exec);
  test::WriteFile(d_ + "precious", "keep");
  fs::create_directory(d_ + "precious-dir");
  test::WriteFile(d_ + "precious-dir/x", "keep");
  fs::create_symlink(d_ + "precious", trash + "files/link");
  fs::create_symlink(d_ + "precious-dir", trash + "files/dirlink");
  for (const char* n : {"one.txt", "folder", "link", "dirlink"}) {
    test::WriteFile(trash + "info/" + n + ".trashinfo", "[Trash Info]\n");
  }
  test::WriteFile(trash + "directorysizes", "");

  EXPECT_EQ(TrashItemCount(), 4u);
  EXPECT_EQ(EmptyTrashQuestion(4), "确实要永久删除回收站中的这 4 项吗？");
  const Outcome result = EmptyTrash();
  EXPECT_TRUE(result.Ok()) << result.text;
  EXPECT_EQ(TrashItemCount(), 0u);
  EXPECT_TRUE(fs::is_empty(trash + "files"));
  EXPECT_TRUE(fs::is_empty(trash + "info"));
  EXPECT_FALSE(fs::exists(trash + "directorysizes"));
  EXPECT_EQ(test::ReadFile(d_ + "precious"), "keep");
  EXPECT_EQ(test::ReadFile(d_ + "precious-dir/x"), "keep");

  // A trash that does not exist yet is simply empty.
  ::setenv("XDG_DATA_HOME", (d_ + "none").c_str(), 1);
  EXPECT_EQ(TrashItemCount(), 0u);
  EXPECT_TRUE(EmptyTrash().Ok());

  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  const Outcome none = EmptyTrash();
  EXPECT_EQ(none.status, Status::kRefused);
  EXPECT_EQ(none.text, "找不到回收站：未设置 HOME");
}

// The user's trash folders at the top of other volumes are found when they
// are real folders (a shared ".Trash" only with its sticky bit) and emptied
// together with the home trash.
TEST_F(TrashTest, VolumeTrashFoldersAreEmptiedWithTheHomeTrash) {
  const std::string uid = std::to_string(::getuid());
  const std::string a = d_ + "volA", b = d_ + "volB";
  const std::string shared = a + "/.Trash/" + uid, own = a + "/.Trash-" + uid;
  for (const std::string& trash : {d_ + "data/Trash", shared, own, b + "/.Trash/" + uid}) {
    fs::create_directories(trash + "/files");
    fs::create_directories(trash + "/info");
    test::WriteFile(trash + "/files/item", "x");
    test::WriteFile(trash + "/info/item.trashinfo", "[Trash Info]\n");
  }
  ASSERT_EQ(::chmod((a + "/.Trash").c_str(), 01777), 0);
  fs::create_symlink(own, b + "/.Trash-" + uid);  // not sticky, and a link: no trash of b

  EXPECT_EQ(VolumeTrashDirectories({a, b + "/", d_ + "none"}), (std::vector<std::string>{shared, own}));
  const std::vector<std::string> trashes = TrashDirectories({a, a});
  EXPECT_EQ(trashes, (std::vector<std::string>{d_ + "data/Trash", shared, own}));
  EXPECT_EQ(TrashItemCount(trashes), 3u);
  EXPECT_TRUE(EmptyTrash(trashes).Ok());
  EXPECT_EQ(TrashItemCount(trashes), 0u);
  EXPECT_TRUE(fs::is_empty(own + "/info"));
  EXPECT_TRUE(fs::exists(b + "/.Trash/" + uid + "/files/item"));
  EXPECT_FALSE(MountPoints().empty());
}

// The opener is started and left to run: OpenTrash returns while it still
// waits here for its reader, and the arguments arrive as words of their own,
// with no shell in between.
TEST_F(TrashTest, OpenTrashStartsTheOpenerWithoutAShellAndDoesNotWait) {
  fs::create_directory(d_ + "bin");
  const std::string opener = d_ + "bin/xdg-open";
  const std::string fifo = d_ + "args";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  test::WriteFile(opener, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"" + fifo + "\"\n");
  fs::permissions(opener, fs::perms::owner_all);
  ::setenv("PATH", (d_ + "bin").c_str(), 1);
  const Outcome result = OpenTrash();  // the opener blocks on the FIFO until we read
  EXPECT_TRUE(result.Ok()) << result.text;
  EXPECT_EQ(test::ReadFile(fifo), "1|trash:///|");

  fs::remove(opener);
  const Outcome missing = OpenTrash();
  EXPECT_EQ(missing.status, Status::kFailed);
  EXPECT_EQ(missing.text, "无法打开回收站：找不到 xdg-open");
}

}  // namespace
}  // namespace quelda::tools
