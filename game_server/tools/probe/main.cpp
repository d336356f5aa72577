// probe: runs a script of sessions, messages, waits and expectations against
// a server (see script.hpp). Exit status 0 only when every expectation held.
#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "script.hpp"

int main(int argc, char** argv) {
  CLI::App app{"Scripted test client of the Duskward server"};
  probe::Options options;
  std::string script_path = "-";
  app.add_option("--host", options.host, "Server address (numeric)");
  app.add_option("--port", options.port, "Server UDP port")->check(CLI::Range(1, 65535));
  app.add_option("script", script_path, "Script file, or - for standard input");
  CLI11_PARSE(app, argc, argv);

  std::vector<std::string> lines;
  std::string line;
  if (script_path == "-") {
    while (std::getline(std::cin, line)) lines.push_back(line);
  } else {
    std::ifstream in(script_path);
    if (!in) {
      std::cerr << "probe: cannot read " << script_path << "\n";
      return 2;
    }
    while (std::getline(in, line)) lines.push_back(line);
  }
  const int failures = probe::run_script(options, lines, std::cout);
  return failures == 0 ? 0 : 1;
}
