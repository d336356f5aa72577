// The map manifest's transfer: one manifest as a bounded, verifiable series
// of ordinary action messages.
//
// The manifest is written as compact UTF-8 JSON (the wire writer's compact
// form), digested with SHA-256 and cut into chunks of 600 bytes, each sent as
// base64 text. A start message announces the match, the definition, a fresh
// transfer id, the chunk count, the byte length and the digest; the chunks
// follow in index order; a completion message ends the transfer. Cuts fall at
// byte positions, so a chunk may begin or end inside a letter; only the whole
// document is valid UTF-8.
//
// The clients take at most kMaxManifestBytes and kMaxManifestChunks per
// transfer, so a manifest beyond them is refused here with a clear error
// rather than sent to fail on every client; a match is never built from such
// a map in the first place (the configured map checks the same bound).
#pragma once

#include <cstddef>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tessal/utils/pycompat.hpp"
#include "tessal_core/src/support/rng.hpp"

namespace game_server::maps {

using Json = tessal::utils::Json;

// Bytes of the encoded document per chunk, counted before base64.
inline constexpr std::size_t MAP_MANIFEST_CHUNK_BYTES = 600;
// The receiving client's limits per transfer.
inline constexpr std::size_t kMaxManifestBytes = 4'194'304;
inline constexpr std::size_t kMaxManifestChunks = 8'192;

// A manifest the clients would refuse.
class ManifestTooLargeError : public std::length_error {
 public:
  using std::length_error::length_error;
};

// The encoded document: the manifest's compact UTF-8 JSON text.
std::string encode_manifest(const Json& manifest);
// Throws ManifestTooLargeError when `bytes` exceeds the clients' limits.
void check_manifest_size(std::size_t bytes);

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);
// Standard base64 with "=" padding and no line breaks.
std::string base64_encode(std::string_view bytes);
// A random version-4 UUID from `rng`, as 32 lower-case hexadecimal digits.
std::string uuid4_hex(tessal_core::Rng& rng);

// The start message, the chunk messages (index 0 up) and the completion
// message of a new transfer. `map_id` is the match id as the server gave it
// (an integer, or a text for a private match); `manifest` holds "id". The
// transfer id is drawn from `rng`. Throws ManifestTooLargeError.
std::vector<Json> map_manifest_transfer_packets(const Json& map_id, const Json& manifest,
                                                tessal_core::Rng& rng = tessal_core::default_rng());

// ---- The receiving side -------------------------------------------------------------
// What a client does with the messages, under the clients' limits: the probe
// tool and the tests check transfers with it.

// Strict base64 (standard alphabet, "=" padding, no white space, unused bits
// zero); nullopt for anything else.
std::optional<std::string> base64_decode_strict(std::string_view text);

// A transfer the receiver refuses; what() says why.
class ManifestTransferError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct AssembledManifest {
  Json map_id;
  std::string definition_id;
  std::string transfer_id;
  std::string bytes;   // the document, checked against length and digest
  std::string sha256;  // its digest
};

// Collects transfers by transfer id: a start, then chunks (any order), then
// the completion, which checks count, length and digest.
class ManifestAssembler {
 public:
  // Takes one message. Returns the document when it completes a transfer;
  // nullopt for a start, a chunk or another action. Throws
  // ManifestTransferError for a message that breaks its transfer (which is
  // then forgotten).
  std::optional<AssembledManifest> accept(const Json& message);

 private:
  struct Pending {
    AssembledManifest info;
    std::size_t chunk_count = 0;
    std::size_t byte_length = 0;
    std::map<std::size_t, std::string> chunks;
  };
  std::map<std::string, Pending> pending_;
};

}  // namespace game_server::maps
