// One call of a function on its own background thread, with the server's log
// lines ("mysc.thread_utils"). The thread belongs to a ThreadRegistry that
// its owner joins (the Server's, at shutdown); a failure is logged and ends
// that worker only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tessal/utils/threading_utils.hpp"

namespace game_server::utilities {

std::shared_ptr<tessal::utils::ThreadHandle> call_threaded(tessal::utils::ThreadRegistry& registry,
                                                           const std::string& name,
                                                           std::function<void()> function);

}  // namespace game_server::utilities
