/*
 * Keeps one process-wide table of named spdlog loggers, with the sinks and level that new ones
 * start from. The setters change those defaults and then walk the loggers already made. One plain
 * mutex guards it all, so code that holds it must not call get().
 */
#include "tessal_core/src/support/log.hpp"

#include <map>
#include <mutex>
#include <string>

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace tessal_core::log {
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<spdlog::sink_ptr> sinks{std::make_shared<spdlog::sinks::stderr_sink_mt>()};
  spdlog::level::level_enum level = spdlog::level::warn;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
};

Registry& registry() {
  // Leaked on purpose: loggers are used from destructors of other statics.
  static Registry* r = new Registry();
  return *r;
}

}  // namespace

std::shared_ptr<spdlog::logger> get(std::string_view name) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (auto it = r.loggers.find(name); it != r.loggers.end()) return it->second;
  auto logger = std::make_shared<spdlog::logger>(std::string(name), r.sinks.begin(), r.sinks.end());
  logger->set_level(r.level);
  r.loggers.emplace(std::string(name), logger);
  return logger;
}

void set_sinks(std::vector<spdlog::sink_ptr> sinks) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.sinks = std::move(sinks);
  // Each logger has its own copy of the sink list, so changing the registry's list alone would not
  // reach it.
  for (auto& [name, logger] : r.loggers) logger->sinks() = r.sinks;
}

void set_default_level(spdlog::level::level_enum level, bool apply_to_existing) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.level = level;
  if (apply_to_existing)
    for (auto& [name, logger] : r.loggers) logger->set_level(level);
}

// Creates the logger when the name is new. A later set_default_level() that applies to existing
// loggers replaces this level.
void set_level(std::string_view name, spdlog::level::level_enum level) { get(name)->set_level(level); }

}  // namespace tessal_core::log
