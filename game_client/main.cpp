// duskward: the game client's entry point.
#include "game_client/startup.hpp"

int main() { return game_client::startup::main_entry(); }
