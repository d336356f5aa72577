// The engine's networking surface: the envelope types, the client manager,
// the network server and its connection channels.
#pragma once

#include "tessal/networking/client.hpp"
#include "tessal/networking/protocol.hpp"
#include "tessal/networking/server.hpp"
