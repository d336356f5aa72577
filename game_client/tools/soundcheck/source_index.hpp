// What the sound check's follower needs to know of the client's sources: the
// functions (with their parameters, bodies and the class they belong to),
// the classes (with their bases) and the variables declared outside function
// bodies (namespace constants and tables, class members and their default
// values). Read from tokens by the shape of declarations; templates,
// overloads and namespaces are not told apart (a name is a name).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "game_client/tools/soundcheck/source_tokens.hpp"

namespace game_client::soundcheck {

// A half-open token range [begin, end) of one file.
struct Span {
  int file = -1;
  std::size_t begin = 0, end = 0;
  bool empty() const { return begin >= end; }
  auto operator<=>(const Span&) const = default;
};

struct Parameter {
  std::string name;  // empty when the parameter has none
  Span default_value;
};

struct Function {
  std::string name;
  std::string class_name;  // empty for a free function
  int file = -1;
  std::size_t name_at = 0;  // the name's token
  std::vector<Parameter> parameters;
  Span parameter_list;  // inside the parentheses
  Span body;            // inside the braces; empty for a declaration
  Span initialisers;    // a constructor's member initialisers
  // Where the function's own code begins: its initialisers, else its body.
  std::size_t code_begin() const { return initialisers.empty() ? body.begin : initialisers.begin; }
  std::size_t required_arguments() const;
  bool is_constructor() const { return !class_name.empty() && name == class_name; }
};

struct ClassInfo {
  std::string name;
  std::vector<std::string> bases;
};

struct Variable {
  std::string name;
  std::string class_name;  // the class of a member; empty at namespace scope
  int file = -1;
  std::size_t name_at = 0;
  Span initialiser;  // "= x" or "{x}"; empty without one
};

struct SourceIndex {
  SourceIndex() = default;
  SourceIndex(SourceIndex&&) = default;  // the lookups point into the lists: never copied
  SourceIndex(const SourceIndex&) = delete;
  SourceIndex& operator=(const SourceIndex&) = delete;

  std::vector<TokenFile> files;
  std::vector<Function> functions;
  std::map<std::string, ClassInfo> classes;
  std::vector<Variable> variables;

  // Functions (and declarations) of that name; those of a class; variables
  // of that name; a class's own fields in the order they are declared.
  const std::vector<const Function*>& functions_named(const std::string& name) const;
  const std::vector<const Function*>& functions_of(const std::string& class_name) const;
  const std::vector<const Variable*>& variables_named(const std::string& name) const;
  const std::vector<const Variable*>& fields_of(const std::string& class_name) const;
  // The innermost function whose body or member initialisers hold the
  // token, or null.
  const Function* function_at(int file, std::size_t at) const;
  // The class and its bases, nearest first.
  const std::vector<std::string>& ancestry(const std::string& class_name) const;
  // The class and every class derived from it.
  const std::vector<std::string>& descendants(const std::string& class_name) const;
  bool is_function_name_token(int file, std::size_t at) const;

 private:
  friend SourceIndex index_sources(std::vector<TokenFile> files);

  // Parameters listed in [begin, end) of a file (a function's or a lambda's):
  // each with its name, when it has one, and its default value.
  std::vector<Parameter> parse_parameters(const TokenFile& file, int f, std::size_t begin, std::size_t end);
  std::map<std::string, std::vector<const Function*>> by_name_, by_class_;
  std::map<std::string, std::vector<const Variable*>> variables_by_name_, fields_by_class_;
  mutable std::map<std::string, std::vector<std::string>>
      lone_classes_;                                   // names that are no class: just themselves
  std::vector<std::vector<std::size_t>> name_tokens_;  // per file, sorted
  std::vector<std::vector<std::size_t>> bodies_;       // per file: functions by where their body begins
  std::map<std::string, std::vector<std::string>> ancestry_, descendants_;
};

SourceIndex index_sources(std::vector<TokenFile> files);

// Parameters listed in [begin, end) of a file (a function's or a lambda's):
// each with its name, when it has one, and its default value.
std::vector<Parameter> parse_parameters(const TokenFile& file, int f, std::size_t begin, std::size_t end);

}  // namespace game_client::soundcheck
