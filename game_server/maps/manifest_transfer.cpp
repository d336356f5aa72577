/*
 * Sends a map manifest as a series of small JSON packets and puts such a series back together. The
 * sender serialises the manifest once, and the size check, the digest and the chunks all use that
 * same text, since a second form of it would not match the announced digest. A start packet
 * announces length, chunk count and SHA-256, numbered base64 chunks follow, and a complete packet
 * ends the series, tied together by a random transfer id. The assembler keeps state per transfer
 * id and hands out the bytes only when count, length and digest agree.
 */
#include "game_server/maps/manifest_transfer.hpp"

#include <openssl/evp.h>

#include <array>

#include "tessal/utils/wire.hpp"

namespace game_server::maps {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Writes the high half of a byte first, in lowercase: 0x4F becomes "4f". The digest comparison in
// accept depends on that case.
std::string hex(const unsigned char* data, std::size_t n) {
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out += kHex[data[i] >> 4];
    out += kHex[data[i] & 0xF];
  }
  return out;
}

}  // namespace

std::string encode_manifest(const Json& manifest) { return tessal::utils::wire::dump_compact(manifest); }

void check_manifest_size(std::size_t bytes) {
  // Division rounded up: with 600-byte chunks, 600 bytes need 1 chunk, 601 need (601 + 599) / 600
  // = 2, and 0 need none.
  const std::size_t chunks = (bytes + MAP_MANIFEST_CHUNK_BYTES - 1) / MAP_MANIFEST_CHUNK_BYTES;
  if (bytes > kMaxManifestBytes || chunks > kMaxManifestChunks) {
    throw ManifestTooLargeError("the map manifest is " + std::to_string(bytes) +
                                " bytes; clients accept at most " + std::to_string(kMaxManifestBytes) +
                                " bytes in " + std::to_string(kMaxManifestChunks) + " chunks");
  }
}

std::string sha256_hex(std::string_view bytes) {
  // Sized for the largest digest OpenSSL has; length reports the bytes really written, 32 for
  // SHA-256, so the result has 64 characters.
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  return hex(digest.data(), length);
}

std::string base64_encode(std::string_view bytes) {
  // Four characters for every three bytes begun: 600 bytes give 800 characters, 1 byte gives 4.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  // EVP_EncodeBlock writes the padded text and a terminating NUL, no line
  // breaks; it takes an int length, and a chunk is 600 bytes.
  const int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  // The returned count leaves out the NUL, which landed on the string's own terminator.
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Gives 32 hex digits without hyphens and takes 16 draws from the caller's generator. The masks
// replace only the marked bits: 0xAB in byte 6 becomes 0x4B, and 0xFF in byte 8 becomes 0xBF.
std::string uuid4_hex(tessal_core::Rng& rng) {
  std::array<unsigned char, 16> b{};
  for (auto& byte : b) byte = static_cast<unsigned char>(rng.randint(0, 255));
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return hex(b.data(), b.size());
}

std::vector<Json> map_manifest_transfer_packets(const Json& map_id, const Json& manifest,
                                                tessal_core::Rng& rng) {
  const std::string document = encode_manifest(manifest);
  // Comes before the transfer id is drawn, so a manifest that is too large throws without
  // advancing the generator.
  check_manifest_size(document.size());
  const std::string digest = sha256_hex(document);
  const std::size_t chunk_count = (document.size() + MAP_MANIFEST_CHUNK_BYTES - 1) / MAP_MANIFEST_CHUNK_BYTES;
  const std::string transfer_id = uuid4_hex(rng);

  std::vector<Json> packets;
  // Room for the start and complete packets too: 1201 bytes make 3 chunks and 5 packets.
  packets.reserve(chunk_count + 2);
  Json start = Json::object();
  start["action"] = "map_manifest_transfer_start";
  start["id"] = map_id;
  // Taken from the manifest, and at throws when it has no "id". The packet's own "id" is the
  // caller's map_id, a separate value.
  start["definition_id"] = manifest.at("id");
  start["transfer_id"] = transfer_id;
  start["chunk_count"] = chunk_count;
  start["byte_length"] = document.size();
  start["sha256"] = digest;
  packets.push_back(std::move(start));

  for (std::size_t i = 0; i < chunk_count; ++i) {
    // substr shortens the last piece by itself: of 1201 bytes, piece 2 starts at 1200 and holds 1
    // byte.
    const std::string_view piece =
        std::string_view(document).substr(i * MAP_MANIFEST_CHUNK_BYTES, MAP_MANIFEST_CHUNK_BYTES);
    Json chunk = Json::object();
    chunk["action"] = "map_manifest_transfer_chunk";
    chunk["transfer_id"] = transfer_id;
    chunk["index"] = i;
    chunk["data"] = base64_encode(piece);
    packets.push_back(std::move(chunk));
  }

  Json complete = Json::object();
  complete["action"] = "map_manifest_transfer_complete";
  complete["transfer_id"] = transfer_id;
  packets.push_back(std::move(complete));
  return packets;
}

// ---- The receiving side ----------------------------------------------------------------

std::optional<std::string> base64_decode_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Padding is counted in the last group alone. An '=' anywhere else reaches value, which gives
    // -1, and the text is refused.
    const std::size_t pad = last ? (text[i + 3] == '=' ? (text[i + 2] == '=' ? 2 : 1) : 0) : 0;
    int v[4] = {0, 0, 0, 0};
    for (std::size_t k = 0; k < 4 - pad; ++k) {
      v[k] = value(text[i + k]);
      if (v[k] < 0) return std::nullopt;
    }
    const unsigned bits = (static_cast<unsigned>(v[0]) << 18) | (static_cast<unsigned>(v[1]) << 12) |
                          (static_cast<unsigned>(v[2]) << 6) | static_cast<unsigned>(v[3]);
    out += static_cast<char>((bits >> 16) & 0xFF);
    if (pad == 2) {
      // "TQ==" gives bits 0x4D0000 and decodes to "M"; "TR==" gives 0x4D1000 and is refused,
      // though its first byte is the same.
      if ((bits & 0xFFFF) != 0) return std::nullopt;  // bits beyond the last byte must be zero
      break;
    }
    out += static_cast<char>((bits >> 8) & 0xFF);
    if (pad == 1) {
      if ((bits & 0xFF) != 0) return std::nullopt;
      break;
    }
    out += static_cast<char>(bits & 0xFF);
  }
  return out;
}

namespace {

[[noreturn]] void refuse(const std::string& why) { throw ManifestTransferError(why); }

std::string text_member(const Json& m, const char* key) {
  const auto it = m.find(key);
  if (it == m.end() || !it->is_string()) refuse(std::string("\"") + key + "\" is missing or not a text");
  return it->get<std::string>();
}

std::size_t count_member(const Json& m, const char* key) {
  const auto it = m.find(key);
  // A float such as 3.0 is refused. An unsigned number too large for 64-bit signed turns negative
  // in the conversion and fails the same test.
  if (it == m.end() || !it->is_number_integer() || it->get<std::int64_t>() < 0) {
    refuse(std::string("\"") + key + "\" is missing or not a count");
  }
  return static_cast<std::size_t>(it->get<std::int64_t>());
}

}  // namespace

// Returns nothing for messages of other kinds and for steps that do not finish a transfer, so a
// mixed stream can be fed in. A refused chunk or completion drops its whole transfer; a refused
// start leaves the pending ones untouched.
std::optional<AssembledManifest> ManifestAssembler::accept(const Json& message) {
  if (!message.is_object()) return std::nullopt;
  const auto action = message.find("action");
  if (action == message.end() || !action->is_string()) return std::nullopt;
  const std::string& name = action->get_ref<const std::string&>();

  if (name == "map_manifest_transfer_start") {
    Pending p;
    p.info.transfer_id = text_member(message, "transfer_id");
    p.info.map_id = message.contains("id") ? message["id"] : Json(nullptr);
    p.info.definition_id = text_member(message, "definition_id");
    p.info.sha256 = text_member(message, "sha256");
    p.chunk_count = count_member(message, "chunk_count");
    p.byte_length = count_member(message, "byte_length");
    if (p.byte_length > kMaxManifestBytes || p.chunk_count > kMaxManifestChunks) {
      refuse("transfer " + p.info.transfer_id + " exceeds the limits (" + std::to_string(p.byte_length) +
             " bytes, " + std::to_string(p.chunk_count) + " chunks)");
    }
    // Same rounding as the sender, so both sides must share the chunk size. Zero chunks fit a
    // length of zero.
    if (p.chunk_count != (p.byte_length + MAP_MANIFEST_CHUNK_BYTES - 1) / MAP_MANIFEST_CHUNK_BYTES) {
      refuse("transfer " + p.info.transfer_id + " announces a chunk count that does not fit its length");
    }
    // A receiver holds few transfers at once: one per match start.
    constexpr std::size_t kMaxPendingTransfers = 8;
    // A known id passes even when the table is full, because it replaces an entry: a repeated
    // start discards the chunks collected so far.
    if (pending_.size() >= kMaxPendingTransfers && !pending_.contains(p.info.transfer_id)) {
      refuse("too many transfers at once");
    }
    pending_[p.info.transfer_id] = std::move(p);
    return std::nullopt;
  }
  if (name != "map_manifest_transfer_chunk" && name != "map_manifest_transfer_complete") return std::nullopt;

  const std::string id = text_member(message, "transfer_id");
  const auto it = pending_.find(id);
  // Stands outside the try block, since there is no entry for the handler to erase.
  if (it == pending_.end()) refuse("no transfer " + id + " was started");
  Pending& p = it->second;
  try {
    if (name == "map_manifest_transfer_chunk") {
      const std::size_t index = count_member(message, "index");
      if (index >= p.chunk_count) refuse("chunk " + std::to_string(index) + " is beyond the announced count");
      if (p.chunks.contains(index)) refuse("chunk " + std::to_string(index) + " came twice");
      auto data = base64_decode_strict(text_member(message, "data"));
      if (!data) refuse("chunk " + std::to_string(index) + " is not strict base64");
      // Only an upper bound per chunk; the total is compared with the announced length on
      // completion.
      if (data->size() > MAP_MANIFEST_CHUNK_BYTES) refuse("chunk " + std::to_string(index) + " is too long");
      p.chunks.emplace(index, std::move(*data));
      return std::nullopt;
    }
    // Indexes are below chunk_count and cannot repeat, so an equal count proves that no chunk is
    // missing.
    if (p.chunks.size() != p.chunk_count) {
      refuse("transfer " + id + " completed with " + std::to_string(p.chunks.size()) + " of " +
             std::to_string(p.chunk_count) + " chunks");
    }
    std::string bytes;
    // Joins in the container's iteration order, which has to be index order; chunks may arrive in
    // any order.
    for (auto& [index, data] : p.chunks) bytes += data;
    if (bytes.size() != p.byte_length) {
      refuse("transfer " + id + " holds " + std::to_string(bytes.size()) + " bytes, not " +
             std::to_string(p.byte_length));
    }
    if (sha256_hex(bytes) != p.info.sha256) refuse("transfer " + id + " does not match its SHA-256 digest");
    // Moves the fields out before the erase, after which p and it no longer refer to anything.
    AssembledManifest done = std::move(p.info);
    done.bytes = std::move(bytes);
    pending_.erase(it);
    return done;
  } catch (const ManifestTransferError&) {
    // The iterator is still valid here, because the refusals in the block come before the erase on
    // the success path.
    pending_.erase(it);
    throw;
  }
}

}  // namespace game_server::maps
