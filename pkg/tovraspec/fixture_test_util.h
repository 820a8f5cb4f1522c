// Small folders on disk for the loading tests, removed afterwards.
#pragma once

#include "internal/testutil/core/tempdir.h"

namespace tovra::spec::testing {

// A folder on disk that is removed afterwards, unreadable parts included.
using Fixture = testutil::TempDir;

inline bool permissionsApply() { return testutil::PermissionsApply(); }

}  // namespace tovra::spec::testing
