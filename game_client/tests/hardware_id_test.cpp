// Hardware id from the machine's identity files, with their fallbacks.
#include <gtest/gtest.h>

#include "game_client/hardware_id.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"

namespace game_client::hardware_id {
namespace {

using tessal::testing::TempDir;

TEST(HardwareId, HashesTheThreePartsAndPrefersTheBoardSerial) {
  const struct {
    const char* name;
    const char* machine_id;  // nullptr: file absent
    const char* disk;        // sys/block/sda/device/serial
    const char* board;
    std::string hashed;
    std::string serial;
  } cases[] = {
      {"all present", "abc123\n", "  DISK-1  \n", "BOARD-9\n", "dw-hwid-abc123-DISK-1-BOARD-9", "BOARD-9"},
      {"nothing readable", nullptr, nullptr, nullptr, "dw-hwid-unknown-guid-unknown-disk-unknown-board",
       "unknown-disk"},
      {"empty board", "m", "D", "", "dw-hwid-m-D-", "D"},
      {"board says unknown", "m", "D", "unknown", "dw-hwid-m-D-unknown", "D"},
      {"capital Unknown is a serial", "m", "D", "Unknown", "dw-hwid-m-D-Unknown", "Unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    if (c.machine_id) root.write("etc/machine-id", c.machine_id);
    if (c.disk) root.write("sys/block/sda/device/serial", c.disk);
    if (c.board) root.write("sys/class/dmi/id/board_serial", c.board);
    // Loop devices never count as the first disk.
    root.write("sys/block/loop0/serial", "LOOP");
    const HardwareId id = compute(root.path());
    EXPECT_EQ(id.uuid, sha256_hex(c.hashed));
    EXPECT_EQ(id.uuid.size(), 64U);
    EXPECT_EQ(id.serialnumber, c.serial);
  }
}

TEST(HardwareId, KnownDigest) {
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace game_client::hardware_id
