// The server program: start-up, the network loop, shutdown.
#include "game_server/server_main.hpp"

int main(int argc, char** argv) { return game_server::server_main(argc, argv); }
