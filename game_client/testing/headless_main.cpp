// duskward-headless: runs the client once under a script (see harness.hpp).
//
//   duskward-headless SCRIPT APP_DIR [--real-clock] [--update-endpoint URL]
//       [--update-ca FILE] [--update-stall SECONDS] [--update-temp DIR]
//       [--server-list URL] [--account-service URL] [--account-ca FILE]
//       [--handle-signals] [--installed-copy] [--evidence DIR]
//       [--recording-limit BYTES]
//
// The --update-* options point the self-update at a test's loopback service,
// --server-list the published server list, and --account-* the sign-in at
// the account stand-in and the CA that signed its certificate.
// --installed-copy takes APP_DIR as the caller prepared it (an installed
// copy, without the development marker, perhaps read-only) and --evidence
// writes the run's transcript and logs into DIR instead of APP_DIR.
// --recording-limit ends sound.wav at that many bytes of audio instead of the
// format's own limit (a test of a run that outlasts its file).
//
// Exit status 0 only when every step of the script held.
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "game_client/testing/harness.hpp"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: duskward-headless SCRIPT APP_DIR [--real-clock]\n";
    return 2;
  }
  try {
    std::ifstream in(argv[1]);
    if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
    std::stringstream text;
    text << in.rdbuf();
    game_client::testing::HarnessOptions options;
    options.app_dir = argv[2];
    options.source_app = DUSKWARD_APP_DIR;
    for (int i = 3; i < argc; ++i) {
      const std::string arg = argv[i];
      const auto value = [&]() -> std::string {
        if (i + 1 >= argc) throw std::runtime_error(arg + " needs a value");
        return argv[++i];
      };
      if (arg == "--real-clock") {
        options.stepped_clock = false;
      } else if (arg == "--handle-signals") {
        options.handle_signals = true;
      } else if (arg == "--installed-copy") {
        options.prepared_installed_copy = true;
      } else if (arg == "--evidence") {
        options.evidence_dir = value();
      } else if (arg == "--update-endpoint") {
        options.update_endpoint = value();
      } else if (arg == "--update-ca") {
        options.update_ca_file = value();
      } else if (arg == "--update-stall") {
        options.update_stall_seconds = std::stod(value());
      } else if (arg == "--update-temp") {
        options.update_temp_root = value();
      } else if (arg == "--server-list") {
        options.server_list_url = value();
      } else if (arg == "--account-service") {
        options.account_service = value();
      } else if (arg == "--account-ca") {
        options.account_ca_file = value();
      } else if (arg == "--recording-limit") {
        const std::string bytes = value();
        if (bytes.empty() || bytes.find_first_not_of("0123456789") != std::string::npos) {
          throw std::runtime_error("--recording-limit takes a number of bytes, not '" + bytes + "'");
        }
        options.recording_limit_bytes = std::stoull(bytes);
      } else {
        throw std::runtime_error("unknown option " + arg);
      }
    }
    const auto report = game_client::testing::run(options, game_client::testing::parse_script(text.str()));
    for (const auto& failure : report.failures) std::cerr << failure << '\n';
    for (const auto& note : report.notes) std::cerr << note << '\n';
    return report.ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "duskward-headless: " << e.what() << '\n';
    return 2;
  }
}
