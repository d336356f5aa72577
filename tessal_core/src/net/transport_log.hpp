// The transport's logger and its throttled records, shared by the task's files.
#pragma once

#include <spdlog/spdlog.h>

#include <memory>
#include <utility>

#include "tessal_core/src/net/log_throttle.hpp"
#include "tessal_core/src/support/log.hpp"

namespace tessal_core::net {

inline const std::shared_ptr<spdlog::logger>& transport_log() {
  static const auto logger = tessal_core::log::get("tessal_core.net");
  return logger;
}

// Writes one record unless `throttle` holds it back; a record that follows a
// held-back stretch says how many were held back, so nothing is hidden.
template <typename... Args>
void log_limited(LogThrottle& throttle, double now, spdlog::level::level_enum level,
                 fmt::format_string<Args...> format, Args&&... args) {
  std::size_t suppressed = 0;
  const bool allowed = throttle.allow(now, suppressed);
  if (suppressed > 0) transport_log()->log(level, "({} similar records were suppressed)", suppressed);
  if (allowed) transport_log()->log(level, format, std::forward<Args>(args)...);
}

}  // namespace tessal_core::net
