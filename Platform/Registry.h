#pragma once

// The registry as the platform has it: one key-and-value file per key under
// $XDG_CONFIG_HOME/Vexum/ (default ~/.config/Vexum/). A key path is split at
// its backslashes; a leading "Software\Vexum\" names the root itself, so
// "Software\Vexum\Strivel" is Vexum/Strivel.conf, the file that QSettings
// ("Vexum", "Strivel") reads. Values live in the file's [General] section in
// QSettings' own form: strings quoted with backslash escapes, numbers plain.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "Platform/Export.h"

namespace platform {

// $XDG_CONFIG_HOME/Vexum, else $HOME/.config/Vexum; read on every call.
STRIVEL_API std::filesystem::path RegistryRoot();

// The file of `keyPath`, or nothing for a path that names no key or holds a
// component that is no plain name ("..", ".", '/', a control character).
STRIVEL_API std::optional<std::filesystem::path> RegistryKeyFile(std::string_view keyPath);

STRIVEL_API std::optional<std::string> RegistryReadString(std::string_view keyPath, std::string_view name);
// A number written as a number, or a string that holds one.
STRIVEL_API std::optional<uint32_t> RegistryReadDword(std::string_view keyPath, std::string_view name);

// Each write replaces the key's file atomically; false on any failure.
STRIVEL_API bool RegistryWriteString(std::string_view keyPath, std::string_view name, std::string_view value,
                                     std::error_code* error = nullptr);
STRIVEL_API bool RegistryWriteDword(std::string_view keyPath, std::string_view name, uint32_t value,
                                    std::error_code* error = nullptr);
// True also when there was no such value.
STRIVEL_API bool RegistryDeleteValue(std::string_view keyPath, std::string_view name,
                                     std::error_code* error = nullptr);

// A key path kept for the registry reader of the operator program: a
// non-empty path ends with a backslash, so sub-keys and value names append.
class STRIVEL_API RegistryKeyPath {
public:
    explicit RegistryKeyPath(std::string keyPath);

    const std::string& KeyPath() const { return m_strKeyPath; }

    std::optional<std::string> ReadString(std::string_view name) const { return RegistryReadString(m_strKeyPath, name); }
    std::optional<uint32_t> ReadDword(std::string_view name) const { return RegistryReadDword(m_strKeyPath, name); }
    bool WriteString(std::string_view name, std::string_view value) const {
        return RegistryWriteString(m_strKeyPath, name, value);
    }
    bool WriteDword(std::string_view name, uint32_t value) const { return RegistryWriteDword(m_strKeyPath, name, value); }

private:
    std::string m_strKeyPath;
};

}  // namespace platform
