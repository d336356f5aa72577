// The hardware id and serial number the client sends at sign-in.
//
// On Linux the machine GUID is /etc/machine-id, the disk serial the first
// disk's (in name order) serial under /sys/block, the board serial
// /sys/class/dmi/id/board_serial; each that cannot be read takes its
// fallback ("unknown-guid", "unknown-disk", "unknown-board"). No process is
// started. The id is the SHA-256 (64 lower-case hex digits) of
// "dw-hwid-" + guid + "-" + disk + "-" + board; the serial number is the
// board serial unless it is empty or holds "unknown", else the disk serial.
#pragma once

#include <filesystem>
#include <string>

namespace game_client::hardware_id {

struct HardwareId {
  std::string uuid;
  std::string serialnumber;
};

// Reads the files below `root` ("/" on a real machine; tests pass a fake
// tree).
HardwareId compute(const std::filesystem::path& root = "/");

// The rule on already-read parts.
HardwareId from_parts(const std::string& guid, const std::string& disk, const std::string& board);

std::string sha256_hex(const std::string& text);

}  // namespace game_client::hardware_id
