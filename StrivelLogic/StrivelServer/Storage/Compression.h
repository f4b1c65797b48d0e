#pragma once

// One use of the compression module: the module is loaded by name, one
// object made, and both released in the right order (object first).

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Module.h"
#include "Shared/Contracts/CompressionLibrary.h"

namespace strivel::storage {

class CompressionSession {
public:
    // Nullopt (with a debug trace) when the module or its factory is missing.
    static std::optional<CompressionSession> Open(std::string_view moduleName = kCompressionModule);

    CompressionSession(CompressionSession&&) noexcept = default;
    CompressionSession& operator=(CompressionSession&&) = delete;
    ~CompressionSession();

    CCompressionLibrary& Library() { return *m_library; }

private:
    CompressionSession(std::unique_ptr<platform::Module> module, std::unique_ptr<CCompressionLibrary> library)
        : m_module(std::move(module)), m_library(std::move(library)) {}

    std::unique_ptr<platform::Module> m_module;
    std::unique_ptr<CCompressionLibrary> m_library;
};

}  // namespace strivel::storage
