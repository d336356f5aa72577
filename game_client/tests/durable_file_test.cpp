// Durable replacement of the settings and token files: a write handed to a
// worker returns at once, and however the flushes of several writes and
// removals of one file finish, the file ends as the last one asked for left
// it; a failed flush keeps the old file and reports its reason.
#include "game_client/configuration/durable_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "game_client/client/token_store.hpp"
#include "game_client/tests/support/held_flushes.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"
#include "tessal_core/tests/net/support/wait.hpp"

namespace game_client::configuration {
namespace {

using held_flushes::HeldFlushes;
using tessal_core::net::testing::wait_until;

std::optional<std::string> contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(DurableFile, TheFileEndsAsTheLastRequestLeftItHoweverTheFlushesFinish) {
  struct Case {
    const char* name;
    // Asked in order on the record: "bg:<text>" (a background write whose
    // flush is held), "now:<text>" (a write on this thread), "remove".
    std::vector<std::string> requests;
    std::optional<std::string> pending_while_held;
    std::optional<std::string> final_text;  // nullopt: no file
  };
  const std::vector<Case> cases = {
      {"two writes, the newer flushed first", {"bg:old", "bg:new"}, "new", "new"},
      {"a write on the caller's thread after a held one", {"bg:old", "now:new"}, std::nullopt, "new"},
      {"a removal after a held write", {"bg:old", "remove"}, std::nullopt, std::nullopt},
      {"a write after a removal", {"remove", "bg:new"}, "new", "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tessal::testing::TempDir dir;
    const auto path = dir.write("file", "before");
    HeldFlushes disk;
    auto file = DurableFile::of(path, 0640);
    std::size_t held = 0;
    for (const std::string& request : c.requests) {
      if (request.rfind("bg:", 0) == 0) {
        file->write_in_background(request.substr(3), {});
        ++held;
        // The worker's flush is under way and held; the call has returned.
        ASSERT_TRUE(wait_until([&] { return disk.waiting() == held; }));
      } else if (request.rfind("now:", 0) == 0) {
        file->write(request.substr(4));
      } else {
        file->remove();
      }
    }
    EXPECT_EQ(file->pending(), c.pending_while_held);
    // Newest first: an older write landing last must not undo a newer one.
    while (held > 0) {
      disk.release_newest();
      ASSERT_TRUE(wait_until([&] { return disk.waiting() == held - 1; }));
      --held;
    }
    ASSERT_TRUE(wait_until([&] { return file.use_count() == 1; })) << "the workers let the record go";
    EXPECT_EQ(contents(path), c.final_text);
    EXPECT_EQ(file->pending(), std::nullopt);
    if (c.final_text) {
      struct stat st {};
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0640u);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), c.final_text ? 1 : 0)
        << "no temporary file is left";
  }
}

TEST(DurableFile, AFailedBackgroundFlushKeepsTheOldFileAndReportsWhy) {
  tessal::testing::TempDir dir;
  const auto path = dir.write("file", "before");
  HeldFlushes disk;
  disk.fail_from_now();
  auto file = DurableFile::of(path, 0644);
  auto reason = std::make_shared<std::string>();
  auto reported = std::make_shared<std::atomic<bool>>(false);
  file->write_in_background("after", [reason, reported](const std::string& why) {
    *reason = why;
    reported->store(true);
  });
  ASSERT_TRUE(wait_until([&] { return disk.waiting() == 1; }));
  EXPECT_EQ(file->pending(), "after");
  disk.release_all();
  ASSERT_TRUE(wait_until([&] { return reported->load(); }));
  EXPECT_NE(reason->find("Input/output error"), std::string::npos) << *reason;
  EXPECT_EQ(contents(path), "before");
  EXPECT_EQ(file->pending(), std::nullopt);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// The token store reads back what it was last asked to store, while the
// file is still on its way, and a clear is never undone by a late write.
TEST(DurableFile, TheTokenStoreReadsWhatItLastStoredWhileTheFileIsOnItsWay) {
  tessal::testing::TempDir dir;
  client::TokenStore store(dir.path() / "Duskward");
  ASSERT_TRUE(store.save({"a-1", "r-1"}));
  const auto record = DurableFile::of(store.file(), 0600);
  HeldFlushes disk;
  store.save_in_background({"a-2", "r-2"});
  ASSERT_TRUE(wait_until([&] { return disk.waiting() == 1; }));
  EXPECT_EQ(client::TokenStore(dir.path() / "Duskward").load(), (client::Tokens{"a-2", "r-2"}));
  store.clear();
  EXPECT_TRUE(store.load().empty());
  disk.release_all();
  ASSERT_TRUE(wait_until([&] { return record.use_count() == 1; })) << "the worker let the record go";
  EXPECT_FALSE(std::filesystem::exists(store.file()));
  EXPECT_TRUE(store.load().empty());
}

}  // namespace
}  // namespace game_client::configuration
