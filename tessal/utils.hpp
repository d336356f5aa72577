// The utilities package: work off the main loop (RepeatingTimer,
// call_threaded). delay() is reached through tessal/utils/threading_utils.hpp.
#pragma once

#include "tessal/utils/threading_utils.hpp"  // IWYU pragma: export
