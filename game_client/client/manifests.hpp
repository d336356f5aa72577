// Reassembly and verification of the map manifest the server sends in chunks.
//
// A start announces a transfer (definition id, chunk count, byte length,
// SHA-256); chunks carry base64 slices of the manifest's UTF-8 JSON text; the
// completion joins them, parses the text with the bounded wire reader and
// checks length, digest, shape and id before the manifest is handed over. A
// manifest sent whole ("map_manifest") is handed over as it came.
//
// Memory is bounded before anything is stored: at most kMaxOpenTransfers open
// transfers, kMaxChunks chunks of at most kMaxChunkBytes each, a manifest of
// at most kMaxBytes. A transfer that hears nothing for kStaleAfter seconds is
// dropped at the next look, so a server that never completes cannot hold the
// slots for the rest of the session.
//
// Failures are warning lines on the logger "client"; a transfer that is
// refused or discarded reports itself once through `on_lost` (the session
// speaks "The map could not be received from the server."). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "tessal/utils/kwargs.hpp"
#include "tessal_core/src/support/clock.hpp"

namespace game_client::client {

using Json = tessal::utils::Json;

inline constexpr std::size_t MAX_MAP_MANIFEST_TRANSFER_BYTES = 4'194'304;
inline constexpr std::size_t MAX_MAP_MANIFEST_TRANSFER_CHUNKS = 8'192;
inline constexpr std::size_t MAX_MAP_MANIFEST_CHUNK_BYTES = 600;
// Transfers open at once; a fifth start is refused.
inline constexpr std::size_t kMaxOpenTransfers = 4;
// A transfer silent this long is dropped. The server sends a transfer in one
// burst, so half a minute of silence means it is never coming; the slot is
// needed for the next map.
inline constexpr double kStaleTransferSeconds = 30.0;

class ManifestAssembler {
 public:
  // `publish(record)` hands an accepted manifest record over (the session
  // publishes "map-manifest"); `on_lost()` reports a refused or discarded
  // transfer, once per transfer.
  ManifestAssembler(tessal_core::Clock& clock, std::function<void(const Json&)> publish,
                    std::function<void()> on_lost);

  void start(const Json& data);
  void chunk(const Json& data);
  void complete(const Json& data);
  void manifest(const Json& data);
  // Drops transfers silent for kStaleTransferSeconds (called each frame too).
  void expire();

  const std::map<std::string, Json>& manifests() const { return manifests_; }
  std::size_t open_transfers() const { return transfers_.size(); }

 private:
  struct Transfer {
    Json id;
    std::string definition_id;
    std::size_t chunk_count = 0;
    std::size_t byte_length = 0;
    std::string sha256;
    std::map<std::size_t, std::string> chunks;
    double last_activity = 0;
  };
  void lost();

  tessal_core::Clock& clock_;
  std::function<void(const Json&)> publish_;
  std::function<void()> on_lost_;
  std::map<std::string, Transfer> transfers_;
  std::map<std::string, Json> manifests_;
};

// Strict standard base64 (RFC 4648 alphabet, "=" padding to a multiple of
// four, nothing else); empty when the text is not that.
std::optional<std::string> decode_base64_strict(std::string_view text);

}  // namespace game_client::client
