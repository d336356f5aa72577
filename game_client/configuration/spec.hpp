// Validation of the settings against their specification file.
//
// The specification is an INI file of the same shape as the settings, read
// with list values off, whose values are checks:
//
//   boolean(default=True)
//   integer(min=1, max=5, default=1)
//   float(min=0.0, max=1.0, default=0.8)
//   string(default="en")            string(min=1, max=32, default="x")
//   option("easy", "normal", "hard", default="normal")
//   string_list(default=list("a", "b"))
//
// Validating with copy on adds every key and section the specification
// defines and the settings lack (with the specification's comments), and
// converts every present value to its check's type. A value that fails its
// check is reported by its path ("settings.language"); the caller decides
// what to do with it (validate() leaves it untouched, reset_failures() puts
// the default in). Keys the specification does not know are left as they
// are. A specification that is itself malformed (an unknown check, a default
// that fails its own check) is a programming error: std::logic_error.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "game_client/configuration/ini.hpp"

namespace game_client::configuration {

struct Check {
  std::string name;                           // "boolean", "integer", ...
  std::vector<Value> arguments;               // positional (option's choices)
  std::map<std::string, Value> named;         // min, max, ...
  std::optional<Value> default_value;         // converted by the check itself

  // Parses "name(arguments)". std::logic_error when malformed or unknown.
  static Check parse(const std::string& text);
  // The value converted to the check's type, or nullopt when it fails.
  std::optional<Value> convert(const Value& value) const;
};

struct Failure {
  std::string path;    // dotted: section, subsection, key
  std::string reason;  // what the check expected
};

// Validates `settings` in place against `spec` (a specification file parsed
// with list values off). Returns every failure; an empty list is success.
std::vector<Failure> validate(Section& settings, const Section& spec);

// Replaces each failed value by its default.
void reset_failures(Section& settings, const Section& spec, const std::vector<Failure>& failures);

}  // namespace game_client::configuration
