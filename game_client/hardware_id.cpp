#include "game_client/hardware_id.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace game_client::hardware_id {

namespace {

// Identity files are a line or two; anything longer is not one.
constexpr std::size_t kMaxIdBytes = 4096;

std::optional<std::string> read_trimmed(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(kMaxIdBytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) return std::nullopt;
  text.resize(static_cast<std::size_t>(in.gcount()));
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::optional<std::string> first_disk_serial(const std::filesystem::path& root) {
  std::error_code ec;
  std::vector<std::filesystem::path> disks;
  for (const auto& entry : std::filesystem::directory_iterator(root / "sys/block", ec)) {
    const std::string name = entry.path().filename().string();
    // Virtual devices have no serial worth reporting.
    if (name.rfind("loop", 0) == 0 || name.rfind("ram", 0) == 0 || name.rfind("zram", 0) == 0) continue;
    disks.push_back(entry.path());
  }
  std::sort(disks.begin(), disks.end());
  for (const auto& disk : disks) {
    for (const auto* file : {"device/serial", "serial"}) {
      if (auto serial = read_trimmed(disk / file); serial && !serial->empty()) return serial;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string sha256_hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

HardwareId from_parts(const std::string& guid, const std::string& disk, const std::string& board) {
  HardwareId id;
  id.uuid = sha256_hex("dw-hwid-" + guid + "-" + disk + "-" + board);
  id.serialnumber = (!board.empty() && board.find("unknown") == std::string::npos) ? board : disk;
  return id;
}

HardwareId compute(const std::filesystem::path& root) {
  const std::string guid = read_trimmed(root / "etc/machine-id").value_or("unknown-guid");
  const std::string disk = first_disk_serial(root).value_or("unknown-disk");
  const std::string board = read_trimmed(root / "sys/class/dmi/id/board_serial").value_or("unknown-board");
  return from_parts(guid.empty() ? "unknown-guid" : guid, disk, board);
}

}  // namespace game_client::hardware_id
