// The harness's script reader: one step per line, every line checked before
// a run starts.
#include "game_client/testing/harness.hpp"

#include <SDL.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "game_client/testing/harness_keys.hpp"

namespace game_client::testing {

using harness_keys::chord;
using harness_keys::parse_place;
using harness_keys::trim;
using harness_keys::valid_repeat_key;

// Reads the script into steps in line order and throws std::invalid_argument, quoting the line and
// its number, at the first line that fails a check. The caller therefore gets a complete list or
// none. Blank lines and lines starting with '#' give no step.
std::vector<Step> parse_script(const std::string& text) {
  std::vector<Step> steps;
  std::istringstream in(text);
  std::size_t number = 0;
  for (std::string raw; std::getline(in, raw);) {
    // Counted before blank lines and comments are skipped, so the number in a message is the
    // line's number in the file.
    ++number;
    std::string line = trim(raw);
    if (line.empty() || line.front() == '#') continue;
    std::istringstream words(line);
    Step step;
    step.line = number;
    // "wait sound-match foo bar" becomes verb "wait", what "sound-match" and argument "foo bar".
    // Words that are missing leave empty strings, which the checks below deal with.
    words >> step.verb >> step.what;
    std::getline(words, step.argument);
    step.argument = trim(step.argument);
    const auto bad = [&] { return std::invalid_argument("script line " + std::to_string(number) + ": " + line); };
    if (step.verb == "cap") {
      if (step.what.empty() || step.what.find_first_not_of("0123456789") != std::string::npos) throw bad();
    } else if (step.verb == "key" || step.verb == "hold" || step.verb == "release") {
      if (!chord(step.what)) throw bad();
    } else if (step.verb == "repeat") {
      // repeat KEYS every N until KIND ARG
      std::istringstream rest(step.argument);
      std::string every, period, until;
      // For "repeat shift+UP,- every 30 until place 4;7", `what` already holds "shift+UP,-". The
      // rest splits into "every", "30", "until" and "place", and "4;7" replaces the argument.
      rest >> every >> period >> until >> step.until;
      std::string condition;
      std::getline(rest, condition);
      step.argument = trim(condition);
      static const std::vector<std::string> kinds = {"sound",        "sound-match", "speech",
                                                     "speech-match", "request",     "place"};
      // The order matters: the digits check must pass before `stoi`, which would otherwise throw
      // an exception of its own without the script line. A period of 0 is refused.
      if (every != "every" || until != "until" || period.empty() ||
          period.find_first_not_of("0123456789") != std::string::npos || std::stoi(period) < 1 ||
          std::find(kinds.begin(), kinds.end(), step.until) == kinds.end() || step.argument.empty()) {
        throw bad();
      }
      if (step.until == "place" && !parse_place(step.argument)) throw bad();
      step.every = std::stoi(period);
      std::istringstream names(step.what);
      // The list is a single word split at commas, so a key in it, a "toward:" pattern included,
      // can contain neither a blank nor a comma.
      for (std::string name; std::getline(names, name, ',');) {
        if (!valid_repeat_key(name)) throw bad();
        step.keys.push_back(name);
      }
      if (step.keys.empty()) throw bad();
    } else if (step.verb == "wait") {
      static const std::vector<std::string> kinds = {"speech", "speech-match", "scene",  "sound",   "sound-match",
                                                     "silence", "frames",      "file",   "rumble",  "request",
                                                     "place",  "player",      "stop",   "no-download"};
      if (std::find(kinds.begin(), kinds.end(), step.what) == kinds.end()) throw bad();
      if (step.what == "place" && !parse_place(step.argument)) throw bad();
      // Digits alone are accepted, so a sign, a fraction or a missing count is refused here and
      // not in the middle of a run.
      if (step.what == "frames" && (step.argument.empty() || step.argument.find_first_not_of("0123456789") !=
                                                                  std::string::npos)) {
        throw bad();
      }
    } else if (step.verb == "pad") {
      // The argument is split again, into a name and, for an axis, a number: "pad axis leftx 0.5"
      // gives "leftx" and 0.5. The values are just checked here; the step keeps its argument as
      // text.
      std::istringstream words(step.argument);
      std::string name;
      double value = 0.0;
      words >> name;
      if (step.what == "press" || step.what == "release") {
        if (SDL_GameControllerGetButtonFromString(name.c_str()) == SDL_CONTROLLER_BUTTON_INVALID) throw bad();
      } else if (step.what == "axis") {
        if (SDL_GameControllerGetAxisFromString(name.c_str()) == SDL_CONTROLLER_AXIS_INVALID || !(words >> value)) {
          throw bad();
        }
      } else if (step.what != "attach" && step.what != "detach") {
        throw bad();
      }
    } else if (step.verb == "expect") {
      if (step.what != "scene" && step.what != "setting" && step.what != "child-args") throw bad();
    } else if (step.verb == "type") {
      // The whole rest of the line; double quotes around it keep its outer spaces.
      step.what.clear();
      // Cut from the whole line after the four letters of the verb, because the split above would
      // have moved the first word into `what`. For `type " hi "` the argument is first `" hi "`
      // with its quotes, then the four characters between them. The size check keeps a lone quote
      // from counting as both the opening and the closing one.
      step.argument = trim(line.substr(4));
      if (step.argument.size() >= 2 && step.argument.front() == '"' && step.argument.back() == '"') {
        step.argument = step.argument.substr(1, step.argument.size() - 2);
      }
    } else if (step.verb == "touch") {
      // Skips the five letters of the verb and keeps the rest together as one argument.
      step.argument = trim(line.substr(5));
      step.what.clear();
      if (step.argument.empty()) throw bad();
    } else if (step.verb != "quit" && step.verb != "raise") {
      throw bad();
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

}  // namespace game_client::testing
