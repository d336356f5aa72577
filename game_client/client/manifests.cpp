/*
 * Rebuilds map manifests that arrive as base64 chunks and hands them on in the same form as
 * manifests that arrive whole. A transfer runs through start, chunk (in any order) and complete,
 * which share transfers_ under the transfer id; each of the three first sweeps out stale
 * transfers. Once size, checksum and definition id agree, complete passes the result to manifest,
 * which stores and publishes it. Discarding a known transfer or refusing a start calls on_lost_,
 * while a bad chunk that is merely ignored does not. Nothing here locks, so calls on one assembler
 * must not overlap.
 */
#include "game_client/client/manifests.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>

#include "tessal/utils/wire.hpp"
#include "tessal_core/src/support/log.hpp"

#include <spdlog/spdlog.h>

namespace game_client::client {

namespace {

const std::shared_ptr<spdlog::logger>& manifests_log() {
  static const auto logger = tessal_core::log::get("client");
  return logger;
}

// An integer in the JSON sense: a number without fraction or exponent.
std::optional<std::int64_t> json_integer(const Json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
    return INT64_MAX;
  }
  return std::nullopt;
}

// Yields a shared null for a non-object or an absent key, so callers can test the type directly
// without checking presence first. The reference otherwise points into data and lives no longer
// than it.
const Json& member(const Json& data, const char* key) {
  static const Json kNull;
  if (!data.is_object()) return kNull;
  const auto it = data.find(key);
  return it == data.end() ? kNull : *it;
}

// True for empty text as well; start checks the length of 64 before calling this. The unsigned
// char parameter matters, because isxdigit is undefined for negative values.
bool is_hex(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string sha256_hex(const std::string& bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr);
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    // High half of the byte first: 0x4f becomes "4", then "f".
    out += kDigits[digest[i] >> 4];
    out += kDigits[digest[i] & 15];
  }
  return out;
}

}  // namespace

std::optional<std::string> decode_base64_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  const auto in_alphabet = [](unsigned char c) {
    // isalnum follows the C locale and may accept bytes above ASCII, hence the extra bound.
    return std::isalnum(c) ? c < 0x80 : (c == '+' || c == '/');
  };
  std::size_t padding = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '=') {
      ++padding;
      continue;
    }
    // Padding only at the very end: nothing may follow it.
    if (padding != 0 || !in_alphabet(c)) return std::nullopt;
  }
  if (padding > 2) return std::nullopt;
  if (text.empty()) return std::string();
  // Four characters give three bytes, and EVP_DecodeBlock counts padding as zero bytes, so these
  // are cut off afterwards. "QQ==" decodes to 3 bytes, less 2 for padding, leaving the single byte
  // "A".
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

ManifestAssembler::ManifestAssembler(tessal_core::Clock& clock, std::function<void(const Json&)> publish,
                                     std::function<void()> on_lost)
    : clock_(clock), publish_(std::move(publish)), on_lost_(std::move(on_lost)) {}

void ManifestAssembler::lost() {
  if (on_lost_) on_lost_();
}

void ManifestAssembler::expire() {
  const double now = clock_.monotonic();
  for (auto it = transfers_.begin(); it != transfers_.end();) {
    if (now - it->second.last_activity >= kStaleTransferSeconds) {
      manifests_log()->warn("Discarding stale map-manifest transfer");
      // erase returns the next valid iterator. on_lost_ then runs in the middle of this loop, so
      // it must not change transfers_.
      it = transfers_.erase(it);
      lost();
    } else {
      ++it;
    }
  }
}

void ManifestAssembler::start(const Json& data) {
  expire();
  const Json& transfer_id = member(data, "transfer_id");
  const Json& definition_id = member(data, "definition_id");
  const auto chunk_count = json_integer(member(data, "chunk_count"));
  const auto byte_length = json_integer(member(data, "byte_length"));
  const Json& checksum = member(data, "sha256");
  // The order matters: each optional is tested before it is dereferenced, and checksum is known to
  // be a string before get_ref, which throws on another type. The limits bound what a transfer may
  // announce before anything is stored.
  const bool valid = transfer_id.is_string() && definition_id.is_string() && chunk_count && *chunk_count > 0 &&
                     *chunk_count <= static_cast<std::int64_t>(MAX_MAP_MANIFEST_TRANSFER_CHUNKS) && byte_length &&
                     *byte_length > 0 && *byte_length <= static_cast<std::int64_t>(MAX_MAP_MANIFEST_TRANSFER_BYTES) &&
                     checksum.is_string() && checksum.get_ref<const std::string&>().size() == 64;
  if (!valid) {
    manifests_log()->warn("Ignoring invalid map-manifest transfer start");
    return lost();
  }
  if (!is_hex(checksum.get<std::string>())) {
    manifests_log()->warn("Ignoring map-manifest transfer with invalid checksum");
    return lost();
  }
  // Expired transfers are already gone here, so they take up no place. A start that reuses an open
  // id is counted like a new one.
  if (transfers_.size() >= kMaxOpenTransfers) {
    manifests_log()->warn("Ignoring map-manifest transfer: too many active transfers");
    return lost();
  }
  Transfer t;
  t.id = member(data, "id");
  t.definition_id = definition_id.get<std::string>();
  t.chunk_count = static_cast<std::size_t>(*chunk_count);
  t.byte_length = static_cast<std::size_t>(*byte_length);
  t.sha256 = checksum.get<std::string>();
  t.last_activity = clock_.monotonic();
  // A repeated transfer id replaces the open transfer, and the chunks collected so far go with it.
  transfers_[transfer_id.get<std::string>()] = std::move(t);
}

void ManifestAssembler::chunk(const Json& data) {
  expire();
  const Json& transfer_id = member(data, "transfer_id");
  const auto index = json_integer(member(data, "index"));
  const Json& encoded = member(data, "data");
  if (!transfer_id.is_string() || !index || !encoded.is_string()) {
    manifests_log()->warn("Ignoring invalid or unknown map-manifest chunk");
    return;
  }
  const auto found = transfers_.find(transfer_id.get<std::string>());
  // The negative test must come before the cast, which would turn -1 into a huge index. With a
  // chunk_count of 3, indexes 0 to 2 pass.
  if (found == transfers_.end() || *index < 0 || static_cast<std::size_t>(*index) >= found->second.chunk_count) {
    manifests_log()->warn("Ignoring invalid or unknown map-manifest chunk");
    return;
  }
  Transfer& t = found->second;
  // Set before decoding, so a chunk whose data is then rejected still keeps its transfer from
  // going stale.
  t.last_activity = clock_.monotonic();
  auto bytes = decode_base64_strict(encoded.get_ref<const std::string&>());
  if (!bytes) {
    manifests_log()->warn("Ignoring malformed map-manifest chunk");
    return;
  }
  if (bytes->size() > MAX_MAP_MANIFEST_CHUNK_BYTES) {
    manifests_log()->warn("Ignoring oversized map-manifest chunk");
    return;
  }
  const auto slot = static_cast<std::size_t>(*index);
  const auto previous = t.chunks.find(slot);
  // An identical resend is harmless; different bytes for the same index leave no way to tell which
  // are right, so the whole transfer goes. The erase ends the life of t and previous.
  if (previous != t.chunks.end() && previous->second != *bytes) {
    manifests_log()->warn("Discarding map-manifest transfer with conflicting chunk");
    transfers_.erase(found);
    return lost();
  }
  t.chunks[slot] = std::move(*bytes);
}

void ManifestAssembler::complete(const Json& data) {
  expire();
  const Json& transfer_id = member(data, "transfer_id");
  if (!transfer_id.is_string()) {
    manifests_log()->warn("Ignoring completion for invalid map-manifest transfer");
    return;
  }
  const auto found = transfers_.find(transfer_id.get<std::string>());
  if (found == transfers_.end()) {
    manifests_log()->warn("Ignoring completion for unknown map-manifest transfer");
    return;
  }
  // Taken out before any check, so the transfer is over whatever the outcome, and a second
  // complete for it finds nothing.
  const Transfer t = std::move(found->second);
  transfers_.erase(found);
  // Comparing counts is enough: chunk admits only indexes below chunk_count and keeps one entry
  // for each, so equal counts mean no gaps.
  if (t.chunks.size() != t.chunk_count) {
    manifests_log()->warn("Discarding incomplete map-manifest transfer");
    return lost();
  }
  std::string serialized;
  for (const auto& [index, bytes] : t.chunks) serialized += bytes;
  Json parsed;
  try {
    // The bounded reader: valid UTF-8, limited nesting; a deeper document
    // is an invalid payload like any other parse failure.
    parsed = tessal::utils::wire::parse(serialized);
  } catch (const std::exception&) {
    manifests_log()->warn("Discarding invalid map-manifest transfer payload");
    return lost();
  }
  const Json& id = member(parsed, "id");
  // The checksum covers the joined bytes as received, not the parsed JSON. The is_string test
  // guards the get_ref after it.
  if (serialized.size() != t.byte_length || sha256_hex(serialized) != t.sha256 || !parsed.is_object() ||
      !id.is_string() || id.get_ref<const std::string&>() != t.definition_id) {
    manifests_log()->warn("Discarding map-manifest transfer that failed validation");
    return lost();
  }
  // What arrived, checked against the start's announcement: a trace for
  // support (no secret: the manifest is the map's public projection).
  manifests_log()->info("Received map manifest {} ({} bytes, SHA-256 {})", t.definition_id, t.byte_length,
                        t.sha256);
  Json record = Json::object();
  // This is the id sent with the start message, not the manifest's own id, which stays inside the
  // manifest.
  record["id"] = t.id;
  record["manifest"] = std::move(parsed);
  manifest(record);
}

void ManifestAssembler::manifest(const Json& data) {
  const Json& manifest = member(data, "manifest");
  if (!manifest.is_object()) return;
  const Json& definition_id = member(manifest, "id");
  // Stores the whole message, not just the manifest, and a later one with the same id replaces it.
  // A manifest without a string id is still published, only not stored.
  if (definition_id.is_string()) manifests_[definition_id.get<std::string>()] = data;
  publish_(data);
}

}  // namespace game_client::client
