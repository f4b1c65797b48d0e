#include "Shared/Cipher/InstallationSecret.h"

#include <fstream>
#include <mutex>
#include <system_error>

#include "Platform/Module.h"
#include "Platform/Trace.h"
#include "Shared/Cipher/Blowfish.h"

namespace {

// The user-file key that every installation shipped with.
constexpr std::string_view kShippedUserFileKey = "Qw7pLm2#Zr9xKt4&Nv8cBy3*Hs6dJf1!Ug5kWe0Ai";

// The installation's group (the logic and its operators) may read a secret;
// others may not, and nobody but its owner may change it.
bool OnlyOwnerAndGroupMayRead(const std::filesystem::path& path) {
    using std::filesystem::perms;
    std::error_code ec;
    const perms p = std::filesystem::status(path, ec).permissions();
    if (ec) return false;
    return (p & (perms::group_write | perms::group_exec | perms::others_all)) == perms::none;
}

bool IsPrintableAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

}  // namespace

std::filesystem::path InstallationSecretPath(std::string_view name) {
    return platform::DataFolder() / "Secrets" / std::string(name);
}

std::optional<std::string> ReadInstallationSecret(std::string_view name, size_t maxLength) {
    const std::filesystem::path path = InstallationSecretPath(name);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    if (!OnlyOwnerAndGroupMayRead(path)) {
        platform::DebugTrace("Secrets: " + path.string() + " may be read or changed by others; ignored");
        return std::nullopt;
    }
    std::ifstream file(path, std::ios::binary);
    // One byte beyond the longest accepted line and its line end tells "too long".
    std::string text(maxLength + 3, '\0');
    file.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(file.gcount()));
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty() || text.size() > maxLength || !IsPrintableAscii(text)) {
        platform::DebugTrace("Secrets: " + path.string() + " does not hold one line of printable text; ignored");
        return std::nullopt;
    }
    return text;
}

std::string UserFileKey() {
    if (auto key = ReadInstallationSecret("UserFileKey", CBlowfish::kMaxKeySize)) return *key;
    const std::filesystem::path path = InstallationSecretPath("UserFileKey");
    std::error_code ec;
    (void)std::filesystem::status(path, ec);
    // A key the installation has but this program cannot use must not give way
    // to the shipped one, or a user file forged with it would be taken: no key,
    // so no user file opens or is written.
    if (ec != std::errc::no_such_file_or_directory) {
        static std::once_flag told;
        std::call_once(told, [&] {
            platform::DebugTrace("Secrets: the installation's user-file key " + path.string() +
                                 " cannot be used by this program; user files are refused");
        });
        return {};
    }
    static std::once_flag told;
    std::call_once(told, [&] {
        platform::DebugTrace("Secrets: the installation has no user-file key (" + path.string() +
                             "); the shipped key is used");
    });
    return std::string(kShippedUserFileKey);
}
