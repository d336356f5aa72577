// The probe's check of map manifest transfers: each session reassembles the
// transfers it receives under the game client's limits (strict base64, at
// most 600 bytes a chunk, count, length, SHA-256) and prints one line per
// manifest:
//
//   <session> manifest <definition_id> <byte_length> bytes sha256 <hex>
//   <session> manifest error: <reason>
#pragma once

#include <ostream>
#include <string>

#include "game_server/maps/manifest_transfer.hpp"

namespace probe {

class ManifestCheck {
 public:
  void accept(const std::string& session, const tessal::utils::Json& message, std::ostream& out) {
    try {
      if (auto done = assembler_.accept(message)) {
        out << session << " manifest " << done->definition_id << " " << done->bytes.size() << " bytes sha256 "
            << done->sha256 << std::endl;
        ++completed;
      }
    } catch (const game_server::maps::ManifestTransferError& e) {
      out << session << " manifest error: " << e.what() << std::endl;
      ++errors;
    }
  }

  // Transfers reassembled and checked, and transfers that failed a check.
  int completed = 0;
  int errors = 0;

 private:
  game_server::maps::ManifestAssembler assembler_;
};

}  // namespace probe
