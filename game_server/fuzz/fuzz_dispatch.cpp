// Arbitrary payloads through the server's reader and dispatcher, as the
// network loop hands them to a session: nothing may crash, hang or leak, and
// a payload can only end its own session.
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "game_server/channel.hpp"
#include "game_server/config.hpp"
#include "game_server/server.hpp"
#include "tessal/networking/protocol.hpp"
#include "tessal_core/src/support/log.hpp"

namespace {

game_server::Server& server() {
  static game_server::Server* s = [] {
    tessal_core::log::set_sinks({std::make_shared<spdlog::sinks::null_sink_mt>()});
    game_server::config::install_for_tests(
        tessal::utils::Json{{"debug", true}, {"api_off", true}, {"performance_debug", false}});
    game_server::Server::Options o;
    o.host = "127.0.0.1";
    o.port = 0;
    o.inactivity_timeout = std::nullopt;
    o.with_native_maps = false;
    return new game_server::Server(o);  // lives for the whole run
  }();
  return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& s = server();
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  tessal::networking::MessageType message;
  try {
    message = tessal::networking::parse_message(payload);
  } catch (const std::exception&) {
    return 0;  // the engine drops what is not a dictionary
  }
  // Answers of web work from earlier inputs (their channels are gone by now:
  // each is dropped, which is a path worth running too).
  s.web().run_completions();
  auto channel = std::make_shared<game_server::Channel>(s, "127.0.0.1:9");
  s.connected(channel);
  // A signed-in player, so that chat and every chat command are reachable;
  // the administrator's commands for half of the inputs.
  channel->set_nickname("fuzz");
  channel->set_chat_channel("english");
  channel->is_admin = size % 2 == 0;
  channel->network(message);
  // A second message on the same session: state left by the first must hold.
  channel->network(tessal::networking::MessageType{{"action", "announce"}});
  channel->leave_map();
  s.disconnected(*channel);
  return 0;
}
