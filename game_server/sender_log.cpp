#include "game_server/sender_log.hpp"

#include <spdlog/spdlog.h>

namespace game_server {
namespace {

// The sender whose action the current thread is handling (see Handling),
// and that action's name (see Acting; it points into the action's message,
// which outlives the scope).
thread_local SenderLog* current_sender = nullptr;
thread_local std::string_view current_action;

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

std::string_view SenderLog::action() { return current_action; }

SenderLog::Acting::Acting(std::string_view action) : previous_(current_action) { current_action = action; }

SenderLog::Acting::~Acting() { current_action = previous_; }

SenderLog::Handling::Handling(SenderLog& sender) : previous_(current_sender) { current_sender = &sender; }

SenderLog::Handling::~Handling() { current_sender = previous_; }

}  // namespace game_server
