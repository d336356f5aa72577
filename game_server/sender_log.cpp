#include "game_server/sender_log.hpp"

#include <spdlog/spdlog.h>

namespace game_server {
namespace {

// The sender whose action the current thread is handling (see Handling).
thread_local SenderLog* current_sender = nullptr;

}  // namespace

SenderLog* SenderLog::handling() { return current_sender; }

void SenderLog::log_for_sender(const std::shared_ptr<spdlog::logger>& logger, spdlog::level::level_enum level,
                               const std::function<std::string()>& text) {
  if (SenderLog* sender = handling()) {
    sender->log_through_budget(logger, level, text);
  } else if (logger->should_log(level)) {
    logger->log(level, "{}", text());
  }
}

SenderLog::Handling::Handling(SenderLog& sender) : previous_(current_sender) { current_sender = &sender; }

SenderLog::Handling::~Handling() { current_sender = previous_; }

}  // namespace game_server
