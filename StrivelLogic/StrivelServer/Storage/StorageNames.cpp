/*
 * Checks names and paths before they are used for files, and holds small text helpers for the
 * storage code. The path check builds on two others here: the last component must pass the
 * single-name test, and the whole path must lie inside one of the given roots. These checks work
 * on the path text alone and do not ask whether the file exists.
 */
#include "StrivelLogic/StrivelServer/Storage/StorageNames.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace strivel::storage {

bool IsSingleComponent(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
    return true;
}

std::string CutToCharacters(std::string_view text, size_t maxChars) {
    size_t chars = 0, pos = 0;
    while (pos < text.size()) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are not counted. The loop stops only
        // at the next lead byte, so a two-byte character followed by "a" with a limit of 1 keeps
        // both bytes.
        if ((static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80) {
            if (chars == maxChars) break;
            ++chars;
        }
        ++pos;
    }
    return std::string(text.substr(0, pos));
}

std::string ToCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::filesystem::path ReplaceEnding(const std::filesystem::path& path, size_t count, std::string_view ending) {
    std::string text = path.string();
    text.erase(text.size() - std::min(count, text.size()));
    return text + std::string(ending);
}

bool IsInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const auto p = std::filesystem::absolute(path).lexically_normal();
    auto f = std::filesystem::absolute(folder).lexically_normal();
    // A folder written with a trailing slash ends in an empty component, which would match nothing
    // in the path.
    if (!f.has_filename()) f = f.parent_path();
    // Comparing whole components keeps /media2/x from counting as inside /media.
    auto pi = p.begin();
    for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi)
        if (pi == p.end() || *pi != *fi) return false;
    return pi != p.end() && !pi->empty();
}

std::vector<std::filesystem::path> RemovableDriveRoots() { return {"/media", "/run/media"}; }

bool IsAcceptedFullPath(const std::filesystem::path& path, const std::vector<std::filesystem::path>& roots) {
    if (!path.is_absolute() || path.lexically_normal() != path) return false;
    if (!IsSingleComponent(path.filename().string())) return false;
    for (const auto& root : roots)
        if (IsInside(path, root)) return true;
    return false;
}

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The measuring pass uses up its argument list, so the second pass needs its own.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        std::vector<char> buffer(size_t(n) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        out.assign(buffer.data(), size_t(n));
    }
    va_end(args);
    return out;
}

}  // namespace strivel::storage
