// The loose sound files listed in walk order without following folder links,
// and nothing listed for a missing folder or a file in its place.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game_client/paths.hpp"
#include "game_client/sound_files.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"

namespace game_client::sound {
namespace {

void touch(const std::filesystem::path& path) { std::ofstream(path) << "x"; }

TEST(SoundsList, WalksTopDownWithoutFollowingFolderLinks) {
  namespace fs = std::filesystem;
  tessal::testing::TempDir dir;
  paths::configure(dir.path());
  const fs::path root = dir.path() / "sounds" / "2d";
  fs::create_directories(root / "sub" / "deep");
  fs::create_directories(root / "other");
  fs::create_directories(root / "folder.ogg");  // a folder is never an entry
  touch(root / "a.ogg");
  touch(root / "b.ogg");
  touch(root / "x.OGG");        // letter case counts here
  touch(root / "notes.txt");
  touch(root / "a.ogg.bak");
  touch(root / "sub" / "c.ogg");
  touch(root / "sub" / "deep" / "d.ogg");
  touch(root / "other" / "a.ogg");  // same name in another folder: a second entry
  fs::create_directory_symlink(root, root / "sub" / "loop");  // would walk for ever
  fs::create_symlink(root / "b.ogg", root / "other" / "linked.ogg");  // a link to a file is a file
  fs::create_symlink(root / "missing.ogg", root / "other" / "dangling.ogg");
  ASSERT_EQ(::mkfifo((root / "pipe.ogg").c_str(), 0600), 0);  // would block the loader

  const auto entries = get_sounds_list("2d");
  std::vector<std::string> seen;
  for (const auto& e : entries) {
    seen.push_back(fs::path(e.path).lexically_relative(root).string());
    EXPECT_EQ(fs::path(e.path).filename().string(), e.name + ".ogg");
  }
  std::vector<std::string> sorted = seen;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"a.ogg", "b.ogg", "other/a.ogg", "other/linked.ogg", "sub/c.ogg",
                                              "sub/deep/d.ogg"}));
  // Walk order: the root's own files first, then each subfolder whole
  // (its files, then its subfolders) before the next one.
  const auto index = [&](const std::string& rel) { return std::find(seen.begin(), seen.end(), rel) - seen.begin(); };
  EXPECT_LT(std::max(index("a.ogg"), index("b.ogg")), 2);
  EXPECT_EQ(index("sub/deep/d.ogg"), index("sub/c.ogg") + 1);
  const auto other_first = std::min(index("other/a.ogg"), index("other/linked.ogg"));
  EXPECT_EQ(std::max(index("other/a.ogg"), index("other/linked.ogg")), other_first + 1);
  EXPECT_TRUE(other_first == 2 || other_first == 4);
  for (const auto& e : entries) {
    EXPECT_EQ(e.path.find("loop"), std::string::npos);
  }

  EXPECT_TRUE(get_sounds_list("3d").empty());  // missing folder
  touch(dir.path() / "sounds" / "file");
  EXPECT_TRUE(get_sounds_list("file").empty());  // not a folder
}

}  // namespace
}  // namespace game_client::sound
