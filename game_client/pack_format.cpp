/*
 * Seals a set of sounds into one encrypted pack and opens such a pack again. On the writing side,
 * make_zip builds an archive in memory and encrypt turns it into nonce, tag and ciphertext. On the
 * reading side, decrypt bounds and reads the file, decrypt_bytes checks and decrypts it, and
 * for_each_sound walks the resulting archive and hands each sound to a callback. The functions
 * share no mutable state, and failures in either direction surface as PackError, apart from a
 * malformed key half, which is std::invalid_argument.
 */
#include "game_client/pack_format.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zip.h>

#include <fstream>
#include <memory>

#include "game_client_pack_key.hpp"

namespace game_client::packs {

namespace {

struct CipherDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

// Owns the context from the moment it exists, so the throws in encrypt and decrypt_bytes release
// it without cleanup code.
Cipher new_cipher() {
  Cipher ctx(EVP_CIPHER_CTX_new());
  if (!ctx) throw PackError("cannot create a cipher context");
  return ctx;
}

// Returns 0 to 15, or -1 for any other character; parse_key_half relies on the negative value to
// refuse bad input.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Discarding closes an archive without writing anything back, which suits the read-only archive in
// for_each_sound. It also releases the source the archive took over when it was opened.
struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

}  // namespace

Key parse_key_half(std::string_view hex) {
  if (hex.size() != 2 * kKeyBytes) throw std::invalid_argument("A key half is 32 hexadecimal digits");
  Key key{};
  for (std::size_t i = 0; i < kKeyBytes; ++i) {
    const int hi = hex_digit(hex[2 * i]);
    const int lo = hex_digit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) throw std::invalid_argument("A key half is 32 hexadecimal digits");
    // The first digit of a pair is the high one: "1f" gives 1 * 16 + 15 = 31.
    key[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return key;
}

// Exclusive-or per byte, for example 0x5a ^ 0x0f = 0x55. The order of the halves does not matter,
// but changing either one changes the key, and packs made with the old key no longer verify.
Key combine(const Key& a, const Key& b) {
  Key key{};
  for (std::size_t i = 0; i < kKeyBytes; ++i) key[i] = static_cast<std::uint8_t>(a[i] ^ b[i]);
  return key;
}

Key get_key() { return combine(parse_key_half(kPackKeyA), parse_key_half(kPackKeyB)); }

Bytes encrypt(std::span<const std::uint8_t> plaintext, const Key& key) {
  // GCM output is as long as its input, so the full size is known here: nonce at 0 to 11, tag at
  // 12 to 27, ciphertext from 28. An empty plaintext gives a 28-byte pack.
  Bytes out(kHeaderBytes + plaintext.size());
  if (RAND_bytes(out.data(), static_cast<int>(kNonceBytes)) != 1) throw PackError("no random nonce");
  Cipher ctx = new_cipher();
  int len = 0;
  // The order matters: the cipher is chosen first, then the nonce length, and only then are key
  // and nonce set, since the nonce is read with the length in force at that moment.
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), out.data()) != 1) {
    throw PackError("cannot start encryption");
  }
  std::size_t done = 0;
  while (done < plaintext.size()) {
    // EVP lengths are int, so larger input goes in pieces of at most 1 GiB: 2.5 GiB is passed as
    // 1, 1 and 0.5 GiB.
    const int chunk = static_cast<int>(std::min<std::size_t>(plaintext.size() - done, 1 << 30));
    if (EVP_EncryptUpdate(ctx.get(), out.data() + kHeaderBytes + done, &len, plaintext.data() + done, chunk) != 1) {
      throw PackError("encryption failed");
    }
    done += static_cast<std::size_t>(chunk);
  }
  // The tag exists only after the final call. It covers the whole ciphertext and goes into the gap
  // left for it behind the nonce.
  if (EVP_EncryptFinal_ex(ctx.get(), out.data() + kHeaderBytes + done, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), out.data() + kNonceBytes) !=
          1) {
    throw PackError("encryption failed");
  }
  return out;
}

Bytes decrypt_bytes(std::span<const std::uint8_t> file, const Key& key) {
  if (file.size() < kHeaderBytes) throw PackError("pack is shorter than its header");
  const auto nonce = file.subspan(0, kNonceBytes);
  // Copied because the control call below takes a non-const pointer, while the file is a read-only
  // view.
  Bytes tag(file.begin() + kNonceBytes, file.begin() + kHeaderBytes);
  const auto ciphertext = file.subspan(kHeaderBytes);
  Bytes plain(ciphertext.size());
  Cipher ctx = new_cipher();
  int len = 0;
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1) {
    throw PackError("cannot start decryption");
  }
  std::size_t done = 0;
  while (done < ciphertext.size()) {
    const int chunk = static_cast<int>(std::min<std::size_t>(ciphertext.size() - done, 1 << 30));
    if (EVP_DecryptUpdate(ctx.get(), plain.data() + done, &len, ciphertext.data() + done, chunk) != 1) {
      throw PackError("decryption failed");
    }
    done += static_cast<std::size_t>(chunk);
  }
  // The expected tag must be set before the final call, which does the comparison. Until that
  // succeeds, the bytes in `plain` are unverified.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), plain.data() + done, &len) != 1) {
    // Nothing of an unverified pack leaves this function.
    OPENSSL_cleanse(plain.data(), plain.size());
    throw PackError("pack does not verify (damaged, or made with another key)");
  }
  return plain;
}

Bytes decrypt(const std::filesystem::path& in_filename, const Key& key) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(in_filename, ec);
  if (ec) throw PackError("cannot read pack " + in_filename.string() + ": " + ec.message());
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (size > kMaxPackBytes) throw PackError("pack is too large: " + in_filename.string());
  std::ifstream in(in_filename, std::ios::binary);
  if (!in) throw PackError("cannot open pack " + in_filename.string());
  Bytes file(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(file.size()));
  // Catches a file that shrank between the size query and the read. A file too short for its
  // header is left to decrypt_bytes.
  if (in.gcount() != static_cast<std::streamsize>(file.size())) throw PackError("short read: " + in_filename.string());
  return decrypt_bytes(file, key);
}

Bytes make_zip(const std::vector<std::pair<std::string, Bytes>>& members) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) throw PackError("cannot create a zip buffer");
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    // A failed open leaves the source with the caller; a successful one hands it to the archive.
    zip_source_free(buffer);
    throw PackError("cannot create a zip archive");
  }
  // zip_close gives up the archive's reference to the buffer. This extra one keeps the finished
  // bytes readable afterwards and is dropped by the last zip_source_free.
  zip_source_keep(buffer);
  for (const auto& [name, bytes] : members) {
    // The final 0 means libzip neither copies nor frees the bytes. They are read during zip_close,
    // so `members` must stay unchanged until then.
    zip_source_t* member = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    const zip_int64_t index = member == nullptr ? -1 : zip_file_add(archive, name.c_str(), member, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // The archive owns the member source only once the add has succeeded.
      if (member != nullptr) zip_source_free(member);
      zip_discard(archive);
      zip_source_free(buffer);
      throw PackError("cannot add member " + name);
    }
    // Ogg is compressed already; stored members load without inflating.
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  if (zip_close(archive) != 0) {
    // A failed close leaves the archive open, so it still has to be discarded.
    zip_discard(archive);
    zip_source_free(buffer);
    throw PackError("cannot write the zip archive");
  }
  Bytes out;
  if (zip_source_open(buffer) == 0) {
    zip_source_seek(buffer, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    out.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    if (!out.empty()) zip_source_read(buffer, out.data(), out.size());
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
  return out;
}

// "ui/click.ogg" gives "click". Both kinds of slash count as separators, and a bare ".ogg" gives
// an empty key, which for_each_sound skips like a non-sound. Members with the same file name in
// different folders share one key.
std::string sound_key(std::string_view member_name) {
  constexpr std::string_view kExtension = ".ogg";
  if (member_name.size() < kExtension.size() ||
      member_name.substr(member_name.size() - kExtension.size()) != kExtension) {
    return {};
  }
  const auto slash = member_name.find_last_of("/\\");
  const auto base = slash == std::string_view::npos ? member_name : member_name.substr(slash + 1);
  return std::string(base.substr(0, base.size() - kExtension.size()));
}

std::size_t for_each_sound(std::span<const std::uint8_t> archive_bytes, const SoundSink& load) {
  // libzip takes an empty buffer for an empty archive; an empty plaintext is
  // no archive at all.
  if (archive_bytes.empty()) throw PackError("pack holds no zip archive");
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(archive_bytes.data(), archive_bytes.size(), 0, &error);
  if (source == nullptr) throw PackError("cannot read the archive");
  // ZIP_CHECKCONS adds libzip's stricter consistency checks on opening. The archive reads straight
  // from `archive_bytes`, which must therefore outlive it.
  std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
  if (!archive) {
    zip_source_free(source);
    zip_error_fini(&error);
    throw PackError("pack holds no zip archive");
  }
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0 || static_cast<std::uint64_t>(count) > kMaxMembers) throw PackError("too many members");
  std::size_t sounds = 0;
  Bytes bytes;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* name = zip_get_name(archive.get(), index, ZIP_FL_ENC_GUESS);
    if (name == nullptr) continue;
    const std::string key = sound_key(name);
    if (key.empty()) continue;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
      throw PackError(std::string("unreadable member ") + name);
    }
    // The declared size is bounded before the buffer grows to it.
    if (stat.size > kMaxMemberBytes) throw PackError(std::string("member too large: ") + name);
    zip_file_t* file = zip_fopen_index(archive.get(), index, 0);
    if (file == nullptr) throw PackError(std::string("unreadable member ") + name);
    // One buffer serves all members, so the span passed to `load` is valid only during that call;
    // a callback that needs the bytes later must copy them.
    bytes.resize(static_cast<std::size_t>(stat.size));
    const zip_int64_t read = bytes.empty() ? 0 : zip_fread(file, bytes.data(), bytes.size());
    zip_fclose(file);
    // Covers both a read error (-1) and a member that yields fewer bytes than it declares. Sounds
    // already passed to `load` are not taken back.
    if (read != static_cast<zip_int64_t>(bytes.size())) throw PackError(std::string("unreadable member ") + name);
    load(key, bytes);
    ++sounds;
  }
  return sounds;
}

}  // namespace game_client::packs
