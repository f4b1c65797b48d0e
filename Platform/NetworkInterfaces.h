#pragma once

// The machine's network adapters as the discovery reply names them.

#include <cstdint>
#include <optional>

#include "Platform/Export.h"

namespace platform {

// The first IPv4 address (host order) of the first adapter, in the system's
// order, that is up and running and is not the loopback adapter; nullopt when
// there is none or the list cannot be read.
STRIVEL_API std::optional<uint32_t> FirstAdapterIPv4();

}  // namespace platform
