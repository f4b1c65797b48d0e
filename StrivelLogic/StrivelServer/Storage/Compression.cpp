/*
 * Opens the module, finds its factory and makes the object, giving up at the first step that
 * fails; the owning pointers release whatever was already loaded.
 */
#include "StrivelLogic/StrivelServer/Storage/Compression.h"

#include "Platform/Trace.h"

namespace strivel::storage {

std::optional<CompressionSession> CompressionSession::Open(std::string_view moduleName) {
    auto module = platform::Module::Load(moduleName);
    if (!module) return std::nullopt;
    auto* factory = module->Function<GetCompressionLibraryFn>(kGetCompressionLibrary);
    if (!factory) return std::nullopt;
    std::unique_ptr<CCompressionLibrary> library(factory());
    if (!library) {
        platform::DebugTrace("Storage: the compression module made no object");
        return std::nullopt;
    }
    // The object's code lives in the module, so both owners move into the session together.
    return CompressionSession(std::move(module), std::move(library));
}

// The object goes before its module is unloaded.
CompressionSession::~CompressionSession() { m_library.reset(); }

}  // namespace strivel::storage
