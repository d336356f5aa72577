// Validation of the settings against the settings schema.
//
// The schema (app-configuration.defaults beside the program) is an INI file
// of the same shape as the settings, read with list values off, whose values
// are checks:
//
//   boolean(default=True)
//   integer(min=1, max=5, default=1)
//   float(min=0.0, max=1.0, default=0.8)
//   string(default="en")            string(min=1, max=32, default="x")
//   option("easy", "normal", "hard", default="normal")
//   string_list(default=list("a", "b"))
//
// Validating with copy on adds every key and section the schema defines and
// the settings lack (with the schema's comments), and converts every present
// value to its check's type. Texts (string and string_list) keep only
// printable characters: control characters, NUL and bytes that are not UTF-8
// are dropped before the check, so a name stored with them is written back
// without. A value that fails its check is reported by its path
// ("settings.language"); the caller decides what to do with it (validate()
// leaves it untouched, reset_failures() puts the default in). Keys the schema
// does not know are left as they are. A schema that is itself malformed (an
// unknown check, a default that fails its own check) is a programming error:
// std::logic_error.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game_client/configuration/ini.hpp"

namespace game_client::configuration {

struct Check {
  std::string name;                    // "boolean", "integer", ...
  std::vector<Value> arguments;        // positional (option's choices)
  std::map<std::string, Value> named;  // min, max, ...
  std::optional<Value> default_value;  // converted by the check itself

  // Parses "name(arguments)". std::logic_error when malformed or unknown.
  static Check parse(const std::string& text);
  // The value converted to the check's type, or nullopt when it fails.
  std::optional<Value> convert(const Value& value) const;
};

struct Failure {
  std::string path;    // dotted: section, subsection, key
  std::string reason;  // what the check expected
};

// Validates `settings` in place against `schema` (the schema file parsed with
// list values off). Returns every failure; an empty list is success.
std::vector<Failure> validate(Section& settings, const Section& schema);

// Replaces each failed value by its default.
void reset_failures(Section& settings, const Section& schema, const std::vector<Failure>& failures);

// `text` without control characters (C0, DEL, C1), NUL and whatever is not
// well-formed UTF-8: what a stored text may hold.
std::string printable_text(std::string_view text);

}  // namespace game_client::configuration
