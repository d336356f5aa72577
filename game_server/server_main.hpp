// The start-up sequence of the server program, callable from main() and from
// tests that run it in-process.
#pragma once

namespace game_server {

// Returns the process exit status.
int server_main(int argc, char** argv);

}  // namespace game_server
