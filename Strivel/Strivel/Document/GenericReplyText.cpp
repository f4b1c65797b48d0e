/*
 * Cuts the logic's reply texts into names by plain searching, ignoring an incomplete tail.
 */
#include "Strivel/Strivel/Document/GenericReplyText.h"

#include <cstdlib>

namespace genericreplies {

std::vector<std::string> SplitNames(const std::string& text, const std::string& extension) {
    std::vector<std::string> names;
    // An empty extension would match at the same place forever.
    if (extension.empty()) return names;
    size_t at = 0;
    // For "A.ppB.pp" the hits are at 1 and 5, giving "A" and "B".
    for (size_t hit; (hit = text.find(extension, at)) != std::string::npos; at = hit + extension.size())
        names.push_back(text.substr(at, hit - at));
    return names;
}

void AddMethodNames(const std::string& text, std::map<uint8_t, std::string>& table) {
    size_t at = 0;
    while (true) {
        const size_t comma = text.find(',', at);
        if (comma == std::string::npos) return;
        // atoi is undefined for a number out of range; strtol clamps it (as glibc's atoi does).
        const uint8_t number = uint8_t(std::strtol(text.substr(at, comma - at).c_str(), nullptr, 10));
        const size_t end = text.find(',', comma + 1);
        // The last name needs no closing comma; emplace keeps an existing entry.
        table.emplace(number, text.substr(comma + 1, end == std::string::npos ? std::string::npos : end - comma - 1));
        if (end == std::string::npos) return;
        at = end + 1;
    }
}

}  // namespace genericreplies
