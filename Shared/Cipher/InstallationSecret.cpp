#include "Shared/Cipher/InstallationSecret.h"

#include <fstream>

#include "Platform/Module.h"
#include "Platform/Trace.h"
#include "Shared/Cipher/Blowfish.h"

namespace {

// The user-file key that every installation shipped with.
constexpr std::string_view kShippedUserFileKey = "Qw7pLm2#Zr9xKt4&Nv8cBy3*Hs6dJf1!Ug5kWe0Ai";

bool OnlyOwnerMayRead(const std::filesystem::path& path) {
    using std::filesystem::perms;
    std::error_code ec;
    const perms p = std::filesystem::status(path, ec).permissions();
    if (ec) return false;
    return (p & (perms::group_all | perms::others_all)) == perms::none;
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
    if (!OnlyOwnerMayRead(path)) {
        platform::DebugTrace("Secrets: " + path.string() + " is readable by others; ignored");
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
    return std::string(kShippedUserFileKey);
}
