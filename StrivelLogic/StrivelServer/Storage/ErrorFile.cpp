/*
 * Builds the complete entry first, then converts its line ends and appends it in a single call.
 */
#include "StrivelLogic/StrivelServer/Storage/ErrorFile.h"

#include <string>

#include "Platform/AtomicFile.h"
#include "Platform/LocalTime.h"
#include "Platform/Trace.h"
#include "StrivelLogic/StrivelServer/Storage/StorageNames.h"

namespace strivel::storage {

bool AppendErrorFile(const std::filesystem::path& dataFolder, std::string_view message, int64_t now) {
    const std::string entry = ToCrLf(platform::CtimeText(now) + "\n" + std::string(message) + "\n\n");
    platform::AppendFile file;
    std::error_code ec;
    // The chain stops at the first failing step, so the error code is that step's; a failed close
    // counts as a failed write.
    if (file.Open(dataFolder / kErrorFileName, &ec) && file.Append(entry, &ec) && file.Close(&ec)) return true;
    platform::DebugTrace("Storage: cannot write error.txt: " + ec.message() + ": " + std::string(message));
    return false;
}

}  // namespace strivel::storage
