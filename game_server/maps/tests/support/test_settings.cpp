// Every map these tests build reads the server settings once; they get an
// empty set (no "performance_debug") instead of the interactive set-up.
#include <gtest/gtest.h>

#include "game_server/config.hpp"

namespace {

class EmptySettings : public ::testing::Environment {
 public:
  void SetUp() override { game_server::config::install_for_tests(tessal::utils::Json::object()); }
};

[[maybe_unused]] const auto* const kEmptySettings = ::testing::AddGlobalTestEnvironment(new EmptySettings);

}  // namespace
