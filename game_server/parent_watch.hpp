// An offline server ends with the client that started it.
//
// The client names itself in the environment (paths::kParentPidEnv). The
// server then asks the kernel for SIGTERM when its parent ends, and checks at
// once that the parent is still the one named: a client that died between
// starting the child and this call would otherwise leave it running for ever.
#pragma once

namespace game_server {

// False when a parent was named and it has already ended (the caller exits).
bool follow_parent();

}  // namespace game_server
