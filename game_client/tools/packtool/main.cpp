// packtool: writes a sound pack.
//
//   packtool OUTPUT.zip.enc --list FILE       sounds named one per line in FILE
//   packtool OUTPUT.zip.enc SOUND...          sounds given on the command line
//
// Each sound goes into the archive under its file name, in the order given;
// the archive is encrypted with the build's pack key (the same halves the
// client compiles in). The output is written to a temporary file and renamed,
// so a failed run leaves no half-written pack.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "game_client/pack_format.hpp"

namespace {

game_client::packs::Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc < 3) {
      std::cerr << "usage: packtool OUTPUT (--list FILE | SOUND...)\n";
      return 2;
    }
    const std::filesystem::path output = argv[1];
    std::vector<std::filesystem::path> sounds;
    if (std::string(argv[2]) == "--list") {
      if (argc != 4) throw std::runtime_error("--list takes one file");
      std::ifstream list(argv[3]);
      if (!list) throw std::runtime_error(std::string("cannot read ") + argv[3]);
      for (std::string line; std::getline(list, line);) {
        if (!line.empty()) sounds.emplace_back(line);
      }
    } else {
      for (int i = 2; i < argc; ++i) sounds.emplace_back(argv[i]);
    }
    std::vector<std::pair<std::string, game_client::packs::Bytes>> members;
    for (const auto& sound : sounds) members.emplace_back(sound.filename().string(), read_file(sound));
    const auto pack = game_client::packs::encrypt(game_client::packs::make_zip(members), game_client::packs::get_key());
    const auto temp = std::filesystem::path(output.string() + ".tmp");
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(pack.data()), static_cast<std::streamsize>(pack.size()));
      if (!out) throw std::runtime_error("cannot write " + temp.string());
    }
    std::filesystem::rename(temp, output);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "packtool: " << e.what() << "\n";
    return 1;
  }
}
