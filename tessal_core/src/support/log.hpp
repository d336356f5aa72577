// Named loggers for the whole tree.
//
// Every module logs through a logger named after itself ("tessal.core.output",
// "tessal_core.net"). Loggers are spdlog loggers that share one set of sinks:
// whatever the program configures with set_sinks() (rotating debug.log, error
// log, console) reaches every named logger, including those created earlier.
// Until a program configures sinks, records go to standard error at warning
// level, so tests stay quiet unless something is wrong.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include <spdlog/common.h>
#include <spdlog/fwd.h>

namespace tessal_core::log {

// The logger of that name, created on first use with the current sinks.
// Thread-safe; the same name always returns the same logger.
std::shared_ptr<spdlog::logger> get(std::string_view name);

// Replaces the sinks of every existing and future named logger.
void set_sinks(std::vector<spdlog::sink_ptr> sinks);

// Level for loggers created from now on and, when `apply_to_existing`, for all.
void set_default_level(spdlog::level::level_enum level, bool apply_to_existing = true);

// Per-logger level (the programs quieten the engine, HTTP and loader loggers).
void set_level(std::string_view name, spdlog::level::level_enum level);

}  // namespace tessal_core::log
