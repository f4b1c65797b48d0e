#pragma once

// Committing the registry through the system's write filter after network
// settings have changed. This system keeps its root file system writable and
// its registry in plain files that every write commits (Registry.h), so there
// is no write filter to commit to.

#include <string>

#include "Platform/Export.h"

namespace platform {

// Always false with `error` unchanged: no volume is protected by a write
// filter, so there is nothing to commit. The call is traced.
STRIVEL_API bool CommitRegistryToWriteFilter(std::string& error);

}  // namespace platform
