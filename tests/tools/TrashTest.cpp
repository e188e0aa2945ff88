#include "tools/Trash.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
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
  fs::create_directories(trash + "files/folder/sealed");
  test::WriteFile(trash + "files/folder/sealed/inner", "3");
  fs::permissions(trash + "files/folder/locked", fs::perms::owner_read | fs::perms::owner_exec);
  fs::permissions(trash + "files/folder/sealed", fs::perms::none);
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

// A trash holding `names` as items, each with its information file.
void MakeTrash(const std::string& trash, std::initializer_list<const char*> names) {
  fs::create_directories(trash + "/files");
  fs::create_directories(trash + "/info");
  for (const char* n : names) {
    test::WriteFile(trash + "/files/" + n, n);
    test::WriteFile(trash + "/info/" + n + ".trashinfo", "[Trash Info]\n");
  }
}

// Whoever owns a volume's shared ".Trash" may rename what is in it. A trash
// folder swapped for a link after it was listed (while the question is
// shown) is refused when it is emptied, and nothing under the link's target
// goes; a trash folder or a sub-folder swapped once emptying has begun is
// never entered through the link either.
TEST_F(TrashTest, NothingIsDeletedThroughALinkSwappedInAfterACheck) {
  const std::string uid = std::to_string(::getuid());
  const std::string shared = d_ + "vol/.Trash/" + uid, home = d_ + "data/Trash";
  const std::string victim = d_ + "victim";
  MakeTrash(victim, {"precious"});
  fs::create_directories(victim + "/expunged/kept");
  struct Case {
    std::string trash;
    std::function<void()> swap;
  };
  const Case cases[] = {
      // The volume's trash folder, and the home trash, renamed and replaced
      // by a link between the listing and the emptying.
      {shared,
       [&] {
         fs::rename(shared, shared + "-moved");
         fs::create_directory_symlink(victim, shared);
       }},
      {home,
       [&] {
         fs::rename(home, home + "-moved");
         fs::create_directory_symlink(victim, home);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trash);
    MakeTrash(c.trash, {"item"});
    if (c.trash == shared) {
      ASSERT_EQ(::chmod((d_ + "vol/.Trash").c_str(), 01777), 0);
    }
    const std::vector<std::string> trashes = TrashDirectories({d_ + "vol"});
    ASSERT_NE(std::find(trashes.begin(), trashes.end(), c.trash), trashes.end());
    c.swap();
    const Result<TrashReport> r = EmptyTrash(std::vector<std::string>{c.trash});
    EXPECT_EQ(r.status, Status::kFailed);
    EXPECT_NE(r.text.find(c.trash), std::string::npos) << r.text;
    EXPECT_EQ(r.value.removed, 0u);
    EXPECT_EQ(test::ReadFile(victim + "/files/precious"), "precious");
    EXPECT_TRUE(fs::exists(victim + "/info/precious.trashinfo"));
    EXPECT_TRUE(fs::exists(victim + "/expunged/kept"));
    EXPECT_TRUE(fs::exists(c.trash + "-moved/files/item"));
    fs::remove(c.trash);
  }

  // Swapped during the emptying (at its first progress report, after the
  // home trash's item): "files" itself and a folder among the items of the
  // volume's trash. The folders opened before the swap are the ones
  // emptied; the links are removed, never followed.
  fs::remove_all(home + "-moved");
  fs::remove_all(shared + "-moved");
  MakeTrash(home, {"item"});
  MakeTrash(shared, {"folder"});
  fs::remove(shared + "/files/folder");
  fs::create_directories(shared + "/files/folder/inner");
  bool swapped = false;
  const JobControl swapper{{}, [&](std::uint64_t, std::uint64_t) {
                             if (std::exchange(swapped, true)) return;
                             fs::rename(shared + "/files", shared + "/files-moved");
                             fs::create_directory_symlink(victim + "/files", shared + "/files");
                             fs::remove_all(shared + "/files-moved/folder");
                             fs::create_directory_symlink(victim, shared + "/files-moved/folder");
                           }};
  const Result<TrashReport> r = EmptyTrash(std::vector<std::string>{home, shared}, swapper);
  EXPECT_TRUE(r.Ok()) << r.text;
  EXPECT_TRUE(swapped);
  EXPECT_EQ(r.value.removed, 2u);
  EXPECT_TRUE(fs::is_empty(shared + "/files-moved"));
  EXPECT_TRUE(fs::is_empty(shared + "/info"));
  EXPECT_EQ(test::ReadFile(victim + "/files/precious"), "precious");
  EXPECT_TRUE(fs::exists(victim + "/expunged/kept"));
}

// As root, the shared ".Trash" of a volume belongs to another user, who
// swaps our trash folder in it for a link to a folder of ours while the
// question is shown.
TEST_F(TrashTest, AnotherUserCannotRedirectTheEmptying) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "a second user needs root";
  }
  const std::string uid = std::to_string(::getuid());
  const std::string sharedTop = d_ + "vol/.Trash", trash = sharedTop + "/" + uid;
  const std::string victim = d_ + "victim";
  MakeTrash(victim, {"precious"});
  MakeTrash(trash, {"item"});
  ASSERT_EQ(::chmod(tmp_.Path().c_str(), 0755), 0);
  ASSERT_EQ(::chown(sharedTop.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(sharedTop.c_str(), 01777), 0);
  const std::vector<std::string> trashes = TrashDirectories({d_ + "vol"});
  ASSERT_EQ(trashes.back(), trash);

  const std::string swap = "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c 'mv \"" + trash +
                           "\" \"" + trash + "-moved\" && ln -s \"" + victim + "\" \"" + trash + "\"'";
  ASSERT_EQ(std::system(swap.c_str()), 0);
  const Result<TrashReport> r = EmptyTrash(trashes);
  EXPECT_EQ(r.status, Status::kFailed);
  EXPECT_EQ(test::ReadFile(victim + "/files/precious"), "precious");
  EXPECT_TRUE(fs::exists(victim + "/info/precious.trashinfo"));
}

// A stop is honoured between items: the items removed so far are gone with
// their information, the rest stay and still show in the trash.
TEST_F(TrashTest, AStopBetweenItemsKeepsTheRestWithTheirInformation) {
  const std::string trash = d_ + "data/Trash";
  MakeTrash(trash, {"a", "b", "c"});
  std::stop_source stop;
  std::vector<std::uint64_t> reports;
  const JobControl control{stop.get_token(), [&](std::uint64_t done, std::uint64_t total) {
                             reports.push_back(done);
                             EXPECT_EQ(total, 3u);
                             if (done == 1) stop.request_stop();
                           }};
  const Result<TrashReport> r = EmptyTrash(std::vector<std::string>{trash}, control);
  EXPECT_TRUE(r.Cancelled());
  EXPECT_EQ(r.value.removed, 1u);
  EXPECT_EQ(r.value.total, 3u);
  EXPECT_EQ(reports, (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(TrashItemCount(), 2u);
  std::size_t infos = 0;
  for (const auto& e : fs::directory_iterator(trash + "/info")) {
    EXPECT_TRUE(fs::exists(trash + "/files/" + e.path().stem().string()));
    ++infos;
  }
  EXPECT_EQ(infos, 2u);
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
