// The default bound on the waits of the fake-server library.
#pragma once

#include <chrono>

namespace tovra::testutil {

// How long a wait of this library lasts at most by default. Waits return as
// soon as what they wait for happens, so the bound only matters when a test fails.
inline constexpr std::chrono::milliseconds kWaitLimit{5000};

}  // namespace tovra::testutil
