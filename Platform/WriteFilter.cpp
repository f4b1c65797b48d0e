/*
 * Traces the request and returns false, leaving both registry and error text untouched.
 */
#include "Platform/WriteFilter.h"

#include "Platform/Trace.h"

namespace platform {

bool CommitRegistryToWriteFilter(std::string& /*error*/) {
    DebugTrace("CommitRegistryToWriteFilter: no write filter protects this system; nothing to commit");
    return false;
}

}  // namespace platform
