#include "game_server/utilities/thread_utils.hpp"

#include <spdlog/spdlog.h>

#include "tessal_core/src/support/log.hpp"

namespace game_server::utilities {
namespace {

const std::shared_ptr<spdlog::logger>& thread_utils_log() {
  static const auto logger = tessal_core::log::get("mysc.thread_utils");
  return logger;
}

}  // namespace

std::shared_ptr<tessal::utils::ThreadHandle> call_threaded(tessal::utils::ThreadRegistry& registry,
                                                           const std::string& name,
                                                           std::function<void()> function) {
  auto handle = tessal::utils::call_threaded_on(registry, [name, function = std::move(function)] {
    thread_utils_log()->debug("Starting execution of {} in thread", name);
    try {
      function();
      thread_utils_log()->debug("Completed execution of {} in thread", name);
    } catch (const std::exception& e) {
      thread_utils_log()->error("Exception in thread executing {}: {}", name, e.what());
    }
  });
  thread_utils_log()->debug("Started thread for function {}", name);
  return handle;
}

}  // namespace game_server::utilities
