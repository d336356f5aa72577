// Packages and digests for the self-update tests: ZIP archives made with
// libzip from a member list (files, directories, links), SHA-256 in hex, and
// the fixture bootstrap that writes its arguments down.
#pragma once

#include <sys/stat.h>
#include <zip.h>

#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace update_fixtures {

struct Member {
  std::string name;
  std::string data;
  unsigned mode = 0100644;  // S_IFREG | 0644; S_IFLNK for a link
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string make_zip(const std::filesystem::path& scratch, const std::vector<Member>& members) {
  std::filesystem::remove(scratch);
  int error = 0;
  zip_t* zip = zip_open(scratch.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (zip == nullptr) throw std::runtime_error("zip_open");
  for (const auto& m : members) {
    zip_int64_t index = 0;
    if (!m.name.empty() && m.name.back() == '/') {
      index = zip_dir_add(zip, m.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* source = zip_source_buffer(zip, m.data.data(), m.data.size(), 0);
      index = zip_file_add(zip, m.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    }
    if (index < 0) throw std::runtime_error(std::string("zip add ") + m.name + ": " + zip_strerror(zip));
    zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>(m.mode) << 16);
  }
  if (zip_close(zip) != 0) throw std::runtime_error("zip_close");
  return read_file(scratch);
}

inline std::string sha256_hex(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < len; ++i) {
    hex += kHex[md[i] >> 4];
    hex += kHex[md[i] & 0xF];
  }
  return hex;
}

// A bootstrap that writes each argument on its own line to `marker`.
inline std::string bootstrap_script(const std::filesystem::path& marker) {
  return "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + marker.string() + ".tmp' && mv '" + marker.string() + ".tmp' '" +
         marker.string() + "'\n";
}

inline std::string manifest(const std::string& version, const std::string& url, const std::string& sha) {
  return R"({"current_version": ")" + version + R"(", "description": "Fixes", "downloads": {"Linux64": {"url": ")" +
         url + R"(", "sha256": ")" + sha + R"("}}})";
}

}  // namespace update_fixtures
