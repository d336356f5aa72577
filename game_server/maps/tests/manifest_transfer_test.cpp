// The manifest transfer: exact chunk cuts, byte-for-byte reassembly, fresh
// ids, the clients' limits, and the receiving side's checks.
#include "game_server/maps/manifest_transfer.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "game_server/game_components/weapons.hpp"
#include "tessal/utils/wire.hpp"
#include "tessal_core/src/support/rng.hpp"

namespace game_server::maps {
namespace {

// A manifest whose compact text is exactly `bytes` long: {"id":"x","pad":"..."}.
Json manifest_of_length(std::size_t bytes, const std::string& inside = "") {
  // The frame is the text around an empty pad, so a 20-byte manifest has a pad of one 'a'.
  constexpr std::size_t kFrame = 19;  // {"id":"x","pad":""}
  Json m = Json::object();
  m["id"] = "x";
  // The subtraction is unsigned: `bytes` must be at least 19 plus the size of `inside`, or it
  // wraps to a huge count and the string constructor throws. `inside` must also be text that JSON
  // writes unescaped, or the length check below fails.
  std::string pad = inside + std::string(bytes - kFrame - inside.size(), 'a');
  m["pad"] = pad;
  EXPECT_EQ(encode_manifest(m).size(), bytes);
  return m;
}

// Joins the decoded data of the packets between the first (start) and the last (complete). It
// trusts list order and does not look at "index". A chunk that is not strict base64 makes value()
// throw, which fails the test.
std::string reassemble(const std::vector<Json>& packets) {
  std::string bytes;
  // Written as `i + 1 < size` because `size - 1` would wrap on an empty list.
  for (std::size_t i = 1; i + 1 < packets.size(); ++i) {
    bytes += base64_decode_strict(packets[i]["data"].get<std::string>()).value();
  }
  return bytes;
}

TEST(ManifestTransfer, CutsIntoChunksOf600BytesNeverAnEmptyOne) {
  struct Case {
    std::size_t bytes;
    std::vector<std::size_t> chunk_bytes;
  };
  // The cases sit on and just past multiples of 600: an exact multiple must not add an empty last
  // chunk, and one byte more must add a chunk of one byte.
  const Case cases[] = {{20, {20}}, {600, {600}}, {601, {600, 1}}, {1200, {600, 600}}, {1201, {600, 600, 1}}};
  tessal_core::SeededRng rng(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const Json manifest = manifest_of_length(c.bytes);
    const std::vector<Json> packets = map_manifest_transfer_packets(3, manifest, rng);
    // Two more than the chunks, for the start and complete messages. This is an ASSERT because the
    // loop below indexes packets by chunk number.
    ASSERT_EQ(packets.size(), c.chunk_bytes.size() + 2);
    const Json& start = packets.front();
    EXPECT_EQ(start["chunk_count"], c.chunk_bytes.size());
    EXPECT_EQ(start["byte_length"], c.bytes);
    for (std::size_t i = 0; i < c.chunk_bytes.size(); ++i) {
      const Json& chunk = packets[i + 1];
      EXPECT_EQ(chunk["index"], i);
      const std::string data = chunk["data"].get<std::string>();
      // Base64 turns each started group of three bytes into four characters: 600 bytes give 4 *
      // (602 / 3) = 800, 20 bytes give 4 * (22 / 3) = 28, and 1 byte gives 4.
      EXPECT_EQ(data.size(), 4 * ((c.chunk_bytes[i] + 2) / 3));  // 800 for a full chunk
      EXPECT_EQ(base64_decode_strict(data)->size(), c.chunk_bytes[i]);
    }
    // The document comes back byte for byte, with its length and digest.
    const std::string document = encode_manifest(manifest);
    EXPECT_EQ(reassemble(packets), document);
    EXPECT_EQ(start["sha256"], sha256_hex(document));
  }
  // 601 bytes: the second chunk is one byte, four characters, "==" padded.
  const auto packets = map_manifest_transfer_packets(3, manifest_of_length(601), rng);
  // packets[0] is the start message, so packets[2] is the second chunk.
  EXPECT_EQ(packets[2]["data"].get<std::string>().substr(2), "==");
}

TEST(ManifestTransfer, MessagesHaveTheirMembersInOrder) {
  tessal_core::SeededRng rng(1);
  const auto packets = map_manifest_transfer_packets(12, manifest_of_length(30), rng);
  const std::string tid = packets[0]["transfer_id"].get<std::string>();
  // Comparing the dumped text pins member order and spacing as well as values. The id and digest
  // are copied from the packet, since the id is drawn from the generator and the digest is checked
  // in the chunk test above.
  EXPECT_EQ(tessal::utils::wire::dump(packets[0]),
            R"({"action": "map_manifest_transfer_start", "id": 12, "definition_id": "x", "transfer_id": ")" +
                tid + R"(", "chunk_count": 1, "byte_length": 30, "sha256": ")" +
                packets[0]["sha256"].get<std::string>() + R"("})");
  // The data is the base64 of the compact manifest text, not of the spaced form that wire::dump
  // writes for the message around it.
  EXPECT_EQ(tessal::utils::wire::dump(packets[1]),
            R"({"action": "map_manifest_transfer_chunk", "transfer_id": ")" + tid +
                R"(", "index": 0, "data": ")" + base64_encode(encode_manifest(manifest_of_length(30))) +
                R"("})");
  EXPECT_EQ(tessal::utils::wire::dump(packets[2]),
            R"({"action": "map_manifest_transfer_complete", "transfer_id": ")" + tid + R"("})");
  // A full chunk message stays well inside one datagram's 1190-byte payload.
  const auto big = map_manifest_transfer_packets(12, manifest_of_length(5000), rng);
  // 5000 bytes make eight full chunks and one of 200. A full chunk has 800 characters of data, so
  // the rest of its message must stay under 390.
  for (const Json& p : big) EXPECT_LT(tessal::utils::wire::dump(p).size(), 1190u);
}

TEST(ManifestTransfer, KnownDigestAndBase64) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode("foo"), "Zm9v");
  // Each entry breaks one strict rule: missing padding, too much or misplaced padding, whitespace,
  // or a character outside the standard alphabet. "Zh==" and "Zm9=" are well formed, but the bits
  // left over after their last byte are not zero, so a lenient decoder would read them as "f" and
  // "fo".
  for (const char* bad :
       {"Zg=", "Zg", "Zh==", "Zm9=", "Z===", "Zm 9v", "Zm9v\n", "Zg==Zg==", "Zm-v", "=Zg="}) {
    EXPECT_EQ(base64_decode_strict(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(base64_decode_strict("Zm9vYg=="), "foob");
}

TEST(ManifestTransfer, ACutInsideALetterStillReassemblesTheLetter) {
  // "é" is two bytes; placed at bytes 599 and 600 it straddles the first cut.
  const std::string e_acute = "\xc3\xa9";
  // 582 letters after the 17-byte opening put the two-byte letter at offsets 599 and 600, while
  // the first chunk ends with offset 599.
  const std::size_t before = 599 - 17;  // {"id":"x","pad":" is 17 bytes
  Json m = Json::object();
  m["id"] = "x";
  m["pad"] = std::string(before, 'a') + e_acute + std::string(100, 'b');
  const std::string document = encode_manifest(m);
  // This also shows that the encoder writes the letter as raw UTF-8. An escaped form would move
  // the cut and make the two byte checks below meaningless.
  ASSERT_EQ(document.substr(599, 2), e_acute);
  tessal_core::SeededRng rng(2);
  const auto packets = map_manifest_transfer_packets("private_ann_1", m, rng);
  EXPECT_EQ(base64_decode_strict(packets[1]["data"].get<std::string>())->back(), '\xc3');
  EXPECT_EQ(base64_decode_strict(packets[2]["data"].get<std::string>())->front(), '\xa9');
  EXPECT_EQ(reassemble(packets), document);
  // 17 + 582 + 2 + 100 + 2 closing characters make 703 bytes, one more than the number of letters.
  EXPECT_EQ(packets[0]["byte_length"], document.size());  // the letter counts as its two bytes
  // A private match's text id is kept as it is.
  EXPECT_EQ(packets[0]["id"], "private_ann_1");
}

TEST(ManifestTransfer, EachTransferHasAFreshVersion4Id) {
  tessal_core::SeededRng rng(3);
  const Json m = manifest_of_length(700);
  std::set<std::string> ids;
  std::vector<Json> first;
  // One generator serves all rounds; its state moves on with each transfer, which is what makes
  // the ids differ. Reseeding inside the loop would repeat the same id.
  for (int i = 0; i < 50; ++i) {
    const auto packets = map_manifest_transfer_packets(1, m, rng);
    const std::string id = packets[0]["transfer_id"].get<std::string>();
    // Thirty-two hex digits without hyphens. The length is asserted first because positions 12 and
    // 16 are read below.
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(id[12], '4');                                          // version
    // The variant's top two bits are 10, which leaves 8, 9, a or b for this digit.
    EXPECT_NE(std::string("89ab").find(id[16]), std::string::npos);  // variant
    ids.insert(id);
    for (const Json& p : packets) EXPECT_EQ(p["transfer_id"], id);
    if (first.empty()) {
      first = packets;
    } else {
      // Same digest, length and data; only the id differs.
      EXPECT_EQ(packets[0]["sha256"], first[0]["sha256"]);
      EXPECT_EQ(packets[1]["data"], first[1]["data"]);
    }
  }
  EXPECT_EQ(ids.size(), 50u);
  // The manifest itself is not changed.
  EXPECT_EQ(m, manifest_of_length(700));
}

TEST(ManifestTransfer, RefusesAManifestBeyondTheClientsLimits) {
  tessal_core::SeededRng rng(4);
  // The limit itself is still accepted. The byte limit is reached before the chunk limit: 4194304
  // bytes need 6991 chunks of 600, fewer than 8192.
  EXPECT_NO_THROW(check_manifest_size(kMaxManifestBytes));
  EXPECT_THROW(check_manifest_size(kMaxManifestBytes + 1), ManifestTooLargeError);
  const Json too_big = manifest_of_length(kMaxManifestBytes + 1);
  // Caught by hand so that the message can be compared. An exception of another type escapes and
  // fails the test.
  try {
    map_manifest_transfer_packets(1, too_big, rng);
    FAIL() << "accepted";
  } catch (const ManifestTooLargeError& e) {
    EXPECT_EQ(std::string(e.what()),
              "the map manifest is 4194305 bytes; clients accept at most 4194304 bytes in 8192 chunks");
  }
}

TEST(ManifestAssembler, RoundTripAndEveryRefusal) {
  tessal_core::SeededRng rng(5);
  // 1500 bytes give chunks of 600, 600 and 300, so packets[1] to packets[3] are chunks and
  // packets[4] is the complete message.
  const Json m = manifest_of_length(1500, "\xc3\xa9");
  const auto packets = map_manifest_transfer_packets(9, m, rng);

  ManifestAssembler ok;
  std::optional<AssembledManifest> done;
  // Chunks may come in any order.
  for (std::size_t i : {std::size_t{0}, std::size_t{3}, std::size_t{1}, std::size_t{2}, std::size_t{4}}) {
    // Each call overwrites `done`, so the check below sees what the complete message returned.
    done = ok.accept(packets[i]);
  }
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->bytes, encode_manifest(m));
  EXPECT_EQ(done->map_id, 9);
  EXPECT_EQ(done->definition_id, "x");
  EXPECT_EQ(tessal::utils::wire::parse(done->bytes), m);

  // Feeds a sequence to a new assembler, so no state carries over between cases, and returns the
  // text of the first refusal. "(accepted)" contains none of the expected phrases, so a sequence
  // that passes fails its check.
  auto refused = [&](std::vector<Json> seq) {
    ManifestAssembler a;
    try {
      for (const Json& p : seq) a.accept(p);
    } catch (const ManifestTransferError& e) {
      return std::string(e.what());
    }
    return std::string("(accepted)");
  };
  auto tampered = packets;
  std::string data = tampered[2]["data"].get<std::string>();
  // Swapping one base64 letter for another keeps the chunk decodable and its length unchanged, so
  // only the digest can reveal the change.
  data[0] = data[0] == 'A' ? 'B' : 'A';
  tampered[2]["data"] = data;
  EXPECT_NE(refused(tampered).find("does not match its SHA-256"), std::string::npos);
  auto missing = packets;
  // Position 2 holds the chunk with index 1; the start message still announces three.
  missing.erase(missing.begin() + 2);
  EXPECT_NE(refused(missing).find("completed with 2 of 3 chunks"), std::string::npos);
  auto twice = packets;
  twice.insert(twice.begin() + 2, packets[1]);
  EXPECT_NE(refused(twice).find("came twice"), std::string::npos);
  auto loose = packets;
  loose[1]["data"] = loose[1]["data"].get<std::string>() + "\n";
  EXPECT_NE(refused(loose).find("not strict base64"), std::string::npos);
  auto huge = packets;
  huge[0]["byte_length"] = kMaxManifestBytes + 1;
  // 4194305 bytes do need 6991 chunks (6990 * 600 = 4194000, with 305 left), so the count agrees
  // with the length and only the byte limit is broken.
  huge[0]["chunk_count"] = 6991;
  EXPECT_NE(refused(huge).find("exceeds the limits"), std::string::npos);
  auto liar = packets;
  // 1500 bytes take three chunks, so announcing four contradicts the length.
  liar[0]["chunk_count"] = 4;
  EXPECT_NE(refused(liar).find("does not fit its length"), std::string::npos);
  // A chunk with no start message before it.
  EXPECT_NE(refused({packets[1]}).find("no transfer"), std::string::npos);
}

TEST(WeaponCatalog, TableOrderProfilesAndCopies) {
  // The names are gathered in iteration order, which must be the table's order and not
  // alphabetical.
  std::vector<std::string> names;
  for (const auto& [name, profile] : game_components::weapon_info().items()) names.push_back(name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"knife", "sword", "m1911", "m16", "ak47", "cz75", "m14", "corvane"}));
  EXPECT_EQ(tessal::utils::wire::dump(game_components::weapon_info()["knife"]),
            R"({"type": "melee", "min_damage": 25, "max_damage": 25, "range": 4, "max_shots": 1, )"
            R"("fire_interval": 0.29, "max_targets": 1})");
  EXPECT_EQ(
      tessal::utils::wire::dump(game_components::weapon_info()["m16"]),
      R"({"type": "firearm", "min_damage": 20, "max_damage": 25, "range": 11, "max_shots": 3, "magazine": 30, )"
      R"("reserve": 120, "fire_interval": 0.45, "max_targets": 3, "fire_cone_degrees": 10.0, )"
      R"("reload_seconds": 2.2})");
  // This profile has "max_targets" before "magazine", unlike the m16: the members keep each
  // profile's own order.
  EXPECT_EQ(
      tessal::utils::wire::dump(game_components::weapon_info()["corvane"]),
      R"({"type": "firearm", "min_damage": 80, "max_damage": 120, "range": 11, "max_shots": 1, )"
      R"("max_targets": 5, "fire_cone_degrees": 35.0, "magazine": 2, "reserve": 40, "fire_interval": 1.0, )"
      R"("reload_seconds": 2.2})");
  Json catalog = game_components::public_weapon_catalog();
  EXPECT_EQ(catalog, game_components::weapon_info());
  // Changing and erasing entries in the catalogue must not reach the shared table, which the two
  // checks below read again.
  catalog["knife"]["range"] = 99;
  catalog.erase("m14");
  EXPECT_EQ(game_components::weapon_info()["knife"]["range"], 4);
  EXPECT_TRUE(game_components::weapon_info().contains("m14"));
  EXPECT_TRUE(game_components::is_firearm("m1911"));
  EXPECT_TRUE(game_components::is_firearm("corvane"));
  EXPECT_FALSE(game_components::is_firearm("knife"));
  EXPECT_FALSE(game_components::is_firearm("sword"));
  // An unknown name gives false, not an exception.
  EXPECT_FALSE(game_components::is_firearm("raygun"));
}

}  // namespace
}  // namespace game_server::maps
