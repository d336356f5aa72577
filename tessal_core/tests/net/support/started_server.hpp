// A transport server of a test, listening on a free loopback port.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "tessal_core/src/net/native_server.hpp"
#include "tessal_core/tests/net/support/wait.hpp"

namespace tessal_core::net::testing {

// Binds `server` to 127.0.0.1 on a port the system picks and waits until it
// runs; its port.
inline std::uint16_t start(NativeServer& server) {
  server.bind("127.0.0.1", 0);
  EXPECT_TRUE(wait_until([&] { return server.is_running(); }));
  return server.bound_port();
}

}  // namespace tessal_core::net::testing
