// Map-manifest reassembly: the accepted transfer, every refusal row, strict
// base64, stale transfers freeing their slots, and the one spoken line per
// transfer that cannot be received.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "game_client/client/manifests.hpp"
#include "tessal/utils/wire.hpp"

namespace game_client::client {
namespace {

using tessal_core::FakeClock;

// Base64 turns each started group of 3 bytes into 4 characters, so 5 bytes need 4 * ((5 + 2) / 3)
// = 8. EVP_EncodeBlock also writes a closing NUL, which lands on the string's own terminator and
// is not in the count it returns.
std::string b64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Gives 64 lower-case hex digits. The 02 in the format keeps leading zeros, so byte 10 becomes
// "0a" and not "a".
std::string sha(std::string_view bytes) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_sha256(), nullptr);
  std::string out;
  for (unsigned i = 0; i < n; ++i) out += fmt::format("{:02x}", d[i]);
  return out;
}

// The callbacks capture `this`, so a Harness must stay where it was built. The assembler comes
// last because it is constructed with the clock, and its callbacks write to the two members before
// it.
struct Harness {
  FakeClock clock;
  std::vector<Json> published;
  int lost = 0;
  ManifestAssembler m{clock, [this](const Json& r) { published.push_back(r); }, [this] { ++lost; }};

  // Sends a whole transfer of `text` in chunks of `chunk` bytes.
  void transfer(const std::string& id, const std::string& text, std::string definition = "vrl",
                std::size_t chunk = 600, bool complete = true) {
    // Rounds up so that a short last piece gets its own chunk: 18 bytes in chunks of 5 make (18 +
    // 4) / 5 = 4 chunks, the last of 3 bytes.
    const std::size_t count = (text.size() + chunk - 1) / chunk;
    // Length and digest describe the whole text, not the chunks. The id 7 is there to be found
    // again in the published message.
    m.start({{"action", "map_manifest_transfer_start"}, {"transfer_id", id}, {"definition_id", definition},
             {"chunk_count", count}, {"byte_length", text.size()}, {"sha256", sha(text)}, {"id", 7}});
    for (std::size_t i = 0; i < count; ++i) {
      // The cut is made by bytes and may split a multi-byte character, so the text can be decoded
      // only once it is whole.
      m.chunk({{"transfer_id", id}, {"index", i}, {"data", b64(text.substr(i * chunk, chunk))}});
    }
    // Passing false leaves the transfer open with every chunk delivered, waiting only for its
    // completion.
    if (complete) m.complete({{"transfer_id", id}});
  }
};

TEST(ManifestAssembler, AWholeTransferIsVerifiedCachedAndPublishedOnce) {
  Harness h;
  Json manifest = {{"id", "vrl"}, {"name", "Velvet Reel \u00e9"}, {"cells", Json::array()}};
  // The cells make the text longer than two chunks of 600 bytes, so the test covers real
  // reassembly; the assertion below guards that.
  for (int i = 0; i < 500; ++i) manifest["cells"].push_back({{"x", i}, {"kind", "floor"}});
  const std::string text = tessal::utils::wire::dump_compact(manifest);
  ASSERT_GT(text.size(), 1200u);
  h.transfer("t1", text);
  ASSERT_EQ(h.published.size(), 1u);
  EXPECT_EQ(h.published[0]["id"], 7);
  EXPECT_EQ(h.published[0]["manifest"], manifest);
  // The cache is keyed by the definition id, and its entry wraps the manifest under "manifest"
  // rather than being the manifest itself.
  EXPECT_EQ(h.m.manifests().at("vrl")["manifest"], manifest);
  EXPECT_EQ(h.m.open_transfers(), 0u);
  EXPECT_EQ(h.lost, 0);
}

TEST(ManifestAssembler, RefusedOrDiscardedTransfersAreNeverPublishedAndSayItOnce) {
  const std::string good = R"({"id":"vrl","a":1})";
  struct Row {
    const char* name;
    std::function<void(Harness&)> act;
    int lost;
  };
  // The brackets balance, so the text is well-formed JSON and is not refused as a syntax error.
  std::string deep;
  for (int i = 0; i < 200; ++i) deep += "[";
  for (int i = 0; i < 200; ++i) deep += "]";
  // The rows that only call start() each aim at one field: 4194305 is one byte over 4 MiB, and 3.0
  // is refused although its value is whole, because it is a JSON float. Whichever step refuses a
  // transfer, the count of lost ones must end at exactly one.
  const std::vector<Row> rows = {
      {"id mismatch", [&](Harness& h) { h.transfer("a", good, "other"); }, 1},
      {"array manifest", [&](Harness& h) { h.transfer("a", "[1,2]", "vrl"); }, 1},
      {"not JSON", [&](Harness& h) { h.transfer("a", "{nope", "vrl"); }, 1},
      {"too deep", [&](Harness& h) { h.transfer("a", deep, "vrl"); }, 1},
      {"invalid UTF-8", [&](Harness& h) { h.transfer("a", "{\"id\":\"\xC3(\"}", "vrl"); }, 1},
      {"upper-case digest",
       [&](Harness& h) {
         // The digest is correct apart from its letter case, so this row fails only if upper case
         // is accepted. The chunk and completion that follow must not report a second loss.
         std::string digest = sha(good);
         for (auto& c : digest) c = static_cast<char>(std::toupper(c));
         h.m.start({{"transfer_id", "a"}, {"definition_id", "vrl"}, {"chunk_count", 1}, {"byte_length", good.size()},
                    {"sha256", digest}});
         h.m.chunk({{"transfer_id", "a"}, {"index", 0}, {"data", b64(good)}});
         h.m.complete({{"transfer_id", "a"}});
       },
       1},
      {"missing chunk",
       [&](Harness& h) {
         // Sends all four chunks without completing. Index 0 then holds {"id" and the next call
         // offers XXXXX for it, which ends the whole transfer instead of replacing the data.
         h.transfer("a", good, "vrl", 5, false);
         h.m.chunk({{"transfer_id", "a"}, {"index", 0}, {"data", b64("XXXXX")}});  // conflicting
         h.m.complete({{"transfer_id", "a"}});  // now unknown: no second report
       },
       1},
      {"chunk count 0", [&](Harness& h) { h.m.start({{"transfer_id", "a"}, {"definition_id", "vrl"}, {"chunk_count", 0},
                                                     {"byte_length", 1}, {"sha256", std::string(64, 'a')}}); }, 1},
      {"chunk count 8193", [&](Harness& h) { h.m.start({{"transfer_id", "a"}, {"definition_id", "vrl"},
                                                        {"chunk_count", 8193}, {"byte_length", 1},
                                                        {"sha256", std::string(64, 'a')}}); }, 1},
      {"length 4194305", [&](Harness& h) { h.m.start({{"transfer_id", "a"}, {"definition_id", "vrl"},
                                                      {"chunk_count", 1}, {"byte_length", 4194305},
                                                      {"sha256", std::string(64, 'a')}}); }, 1},
      {"count 3.0", [&](Harness& h) { h.m.start({{"transfer_id", "a"}, {"definition_id", "vrl"}, {"chunk_count", 3.0},
                                                 {"byte_length", 1}, {"sha256", std::string(64, 'a')}}); }, 1},
      {"digest 63", [&](Harness& h) { h.m.start({{"transfer_id", "a"}, {"definition_id", "vrl"}, {"chunk_count", 1},
                                                 {"byte_length", 1}, {"sha256", std::string(63, 'a')}}); }, 1},
      {"digest not hex", [&](Harness& h) { h.m.start({{"transfer_id", "a"}, {"definition_id", "vrl"},
                                                      {"chunk_count", 1}, {"byte_length", 1},
                                                      {"sha256", std::string(63, 'a') + "g"}}); }, 1},
      {"whole manifest, numeric id: published, not cached",
       [&](Harness& h) { h.m.manifest({{"action", "map_manifest"}, {"manifest", {{"id", 3}}}}); }, 0},
      {"whole manifest, a list: dropped", [&](Harness& h) { h.m.manifest({{"manifest", {1}}}); }, 0},
  };
  for (const auto& row : rows) {
    Harness h;
    row.act(h);
    EXPECT_EQ(h.lost, row.lost) << row.name;
    // rfind with position 0 tests for a prefix, so just the numeric-id row expects a published
    // message.
    EXPECT_EQ(h.published.size(), std::string(row.name).rfind("whole manifest, numeric", 0) == 0 ? 1u : 0u)
        << row.name;
    // Holds for the published row as well: a manifest whose id is the number 3 is passed on but
    // never cached.
    EXPECT_TRUE(h.m.manifests().empty()) << row.name;
  }
}

TEST(ManifestAssembler, ChunksAreStrictBase64OfAtMost600Bytes) {
  struct Row {
    std::string text;
    bool ok;
    std::size_t size;
  };
  // Padding must be present, and only at the end; line breaks and spaces are refused rather than
  // skipped. The longest row is 800 / 4 * 3 = 600 bytes, the most a chunk may hold.
  const std::vector<Row> rows = {
      {"", true, 0},           {"QQ==", true, 1},   {"QUI=", true, 2},        {"QUJD", true, 3},
      {"QUJD\n", false, 0},    {"QU JD", false, 0}, {"=QUJ", false, 0},       {"QQ==QUJD", false, 0},
      {"QQ=", false, 0},       {"QQ", false, 0},    {"Q===", false, 0},       {"QUJ\xC3\xA9", false, 0},
      {std::string(800, 'A'), true, 600},
  };
  for (const auto& row : rows) {
    const auto decoded = decode_base64_strict(row.text);
    EXPECT_EQ(decoded.has_value(), row.ok) << row.text;
    if (decoded) {
      EXPECT_EQ(decoded->size(), row.size) << row.text;
    }
  }
  // 804 characters decode to 603 bytes: refused as oversized, transfer kept.
  Harness h;
  // With two chunks announced the valid indexes are 0 and 1, so the 2 and -1 below fall just
  // outside on either side.
  h.m.start({{"transfer_id", "a"}, {"definition_id", "vrl"}, {"chunk_count", 2}, {"byte_length", 10},
             {"sha256", std::string(64, 'a')}});
  h.m.chunk({{"transfer_id", "a"}, {"index", 0}, {"data", std::string(804, 'A')}});
  h.m.chunk({{"transfer_id", "a"}, {"index", 2}, {"data", "QQ=="}});   // index = chunk_count
  h.m.chunk({{"transfer_id", "a"}, {"index", -1}, {"data", "QQ=="}});
  // Unusable chunks are ignored and cost nothing: the transfer stays open and no loss is reported,
  // unlike a conflicting chunk, which ends it.
  EXPECT_EQ(h.m.open_transfers(), 1u);
  EXPECT_EQ(h.lost, 0);
}

TEST(ManifestAssembler, StaleTransfersFreeTheirSlotsAfter30SilentSeconds) {
  Harness h;
  const std::string good = R"({"id":"vrl"})";
  // Four open transfers fill all the slots. Their chunks are all in, so each still needs just its
  // completion.
  for (const char* id : {"a", "b", "c", "d"}) h.transfer(id, good, "vrl", 600, false);
  EXPECT_EQ(h.m.open_transfers(), 4u);
  h.transfer("e", good);  // a fifth: refused
  EXPECT_EQ(h.lost, 1);
  EXPECT_TRUE(h.published.empty());
  h.clock.advance(29.0);
  // Repeating a chunk with identical data is harmless and restarts the silence count. One second
  // later "a" has been quiet for 1 second, while the others have reached 30.
  h.m.chunk({{"transfer_id", "a"}, {"index", 0}, {"data", b64(good)}});  // "a" is still alive
  h.clock.advance(1.0);
  h.m.expire();
  EXPECT_EQ(h.m.open_transfers(), 1u);  // b, c, d dropped as stale
  // One refused start plus three stale transfers, each reported separately.
  EXPECT_EQ(h.lost, 4);
  // The id "e" was refused before, yet it can be used again once a slot is free.
  h.transfer("e", good);  // now there is room
  EXPECT_EQ(h.published.size(), 1u);
  // The data of "a" survived the expiry of the others, so its late completion still publishes.
  h.m.complete({{"transfer_id", "a"}});
  EXPECT_EQ(h.published.size(), 2u);
}

}  // namespace
}  // namespace game_client::client
