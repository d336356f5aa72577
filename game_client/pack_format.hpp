// Sound packs: AES-128-GCM encrypted zip archives of Ogg sounds.
//
// File layout: a 12-byte nonce, the 16-byte GCM tag, then the ciphertext of
// the whole archive (same length), no additional authenticated data. The
// 16-byte key is never stored whole: it is the byte-wise exclusive-or of two
// halves that the build sets (CMake cache variables DUSKWARD_PACK_KEY_A and
// DUSKWARD_PACK_KEY_B) and compiles into the pack tool and the client alike.
// It is never logged.
//
// Verification comes before unpacking: a pack with any byte changed, made
// with another key or shorter than the header is refused whole. Inside, a
// member whose name ends in ".ogg" (lower case) is a sound whose key is its
// file name without folders and extension; every other member is ignored.
// Members are read from memory and never extracted, so no member name ever
// reaches the file system. Sizes are bounded (file, member count, member).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace game_client::packs {

inline constexpr std::size_t kNonceBytes = 12;
inline constexpr std::size_t kTagBytes = 16;
inline constexpr std::size_t kHeaderBytes = kNonceBytes + kTagBytes;
inline constexpr std::size_t kKeyBytes = 16;
// Bounds on what one pack may make the client hold: far above any sound set
// the game ships, far below what would exhaust memory.
inline constexpr std::uintmax_t kMaxPackBytes = std::uintmax_t{1} << 30;
inline constexpr std::uint64_t kMaxMembers = 20000;
inline constexpr std::uint64_t kMaxMemberBytes = std::uint64_t{128} << 20;

using Key = std::array<std::uint8_t, kKeyBytes>;
using Bytes = std::vector<std::uint8_t>;

class PackError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The build's key (the two halves combined).
Key get_key();
// Parses 32 hexadecimal digits.
Key parse_key_half(std::string_view hex);
Key combine(const Key& a, const Key& b);

// Encrypts an archive with a fresh random nonce: the whole pack file.
Bytes encrypt(std::span<const std::uint8_t> plaintext, const Key& key);
// Verifies and decrypts a pack file's bytes; PackError when it does not verify.
Bytes decrypt_bytes(std::span<const std::uint8_t> file, const Key& key);
// Reads (bounded) and decrypts a pack file.
Bytes decrypt(const std::filesystem::path& in_filename, const Key& key);

// A zip archive in memory of (member name, bytes), stored in order.
Bytes make_zip(const std::vector<std::pair<std::string, Bytes>>& members);

// The sound key of a member name, or "" when the member is not a sound.
std::string sound_key(std::string_view member_name);

// Calls `load(key, bytes)` for each sound member of the archive, in archive
// order; returns the number of sound members. PackError when `archive` is
// not a zip archive or breaks a bound.
using SoundSink = std::function<void(const std::string& key, std::span<const std::uint8_t> bytes)>;
std::size_t for_each_sound(std::span<const std::uint8_t> archive, const SoundSink& load);

}  // namespace game_client::packs
