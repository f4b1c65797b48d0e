/*
 * Finds the files that belong to a log set and marks a set as in use across programs. The index
 * file names its data files line by line; further files are found by changing the ending of the
 * index name. The in-use mark is a named mutex whose name is derived from the set's path, so the
 * holder and whoever asks must both go through LogSetInUseName.
 */
#include "Shared/LogSets/LogSetFiles.h"

#include <algorithm>
#include <system_error>

#include "Platform/AtomicFile.h"

namespace fs = std::filesystem;

namespace strivel::logsets {

bool IsPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // Read as unsigned: as signed characters, the bytes of non-ASCII letters could be negative and
    // would be refused as control characters.
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
    return true;
}

std::string DataFileNameOfLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t comma = line.find(',');
    // Without a comma the whole line is the name. For example "Run1.SAV,5" gives Run1.SAV: the
    // ending is compared in lower case, but the name keeps its spelling.
    std::string_view name = line.substr(0, comma);
    if (name.size() < 4 || !IsPlainFileName(name)) return {};
    std::string ending(name.substr(name.size() - 4));
    for (char& c : ending) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ending == ".sav" ? std::string(name) : std::string();
}

namespace {

// The index name with its last `count` characters replaced.
std::string WithEnding(const std::string& name, size_t count, std::string_view ending) {
    // The minimum keeps a name shorter than `count` from wrapping around. With 3, a.set and lgc
    // give a.lgc.
    return name.substr(0, name.size() - std::min(count, name.size())) + std::string(ending);
}

}  // namespace

// Returns the index first, then the data files it names, whether or not they exist, then those
// side files that do exist. An index that cannot be read gives an empty list.
std::vector<std::string> FilesOfLogSet(const fs::path& indexPath) {
    std::string text;
    if (!platform::ReadWholeFile(indexPath, text)) return {};
    const std::string indexName = indexPath.filename().string();
    std::vector<std::string> names{indexName};
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        const std::string name = DataFileNameOfLine(std::string_view(text).substr(lineStart, lineEnd - lineStart));
        // A data file named on several lines in a row is added once.
        if (!name.empty() && name != indexName && names.back() != name) names.push_back(name);
        lineStart = lineEnd + 1;
    }
    std::vector<std::string> sides{WithEnding(indexName, 3, "lgc"), WithEnding(indexName, 3, "cti")};
    for (int c = 0; c < kChannels; ++c) sides.push_back(WithEnding(indexName, 3, "ct" + std::to_string(c)));
    const fs::path folder = indexPath.parent_path();
    for (const auto& side : sides) {
        std::error_code ec;
        if (fs::is_regular_file(folder / side, ec)) names.push_back(side);
    }
    return names;
}

std::string LogSetInUseName(const fs::path& setPath) {
    // Both sides name a set by its absolute, normal path, links of its folder resolved.
    std::error_code ec;
    // Accepts a path whose last parts do not exist yet, so a set can be named before it is
    // written.
    fs::path full = fs::weakly_canonical(fs::absolute(setPath, ec), ec);
    if (ec || full.empty()) full = setPath.lexically_normal();
    std::string name = full.string();
    // Drops the ending of four characters and turns the slashes into dashes: /logs/a.set becomes
    // -logs-a.
    name.erase(name.size() - std::min<size_t>(4, name.size()));
    std::replace(name.begin(), name.end(), '/', '-');
    return name;
}

std::unique_ptr<platform::NamedMutex> HoldLogSetInUse(const fs::path& setPath, platform::NamedMutex::Result* result) {
    return platform::NamedMutex::Create(LogSetInUseName(setPath), result);
}

bool IsLogSetInUse(const fs::path& setPath) { return platform::NamedMutex::Exists(LogSetInUseName(setPath)); }

}  // namespace strivel::logsets
