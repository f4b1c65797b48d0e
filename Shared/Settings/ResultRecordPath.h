#pragma once

// Where the result record file of "Save Curve Data" may be. The logic opens it
// and the operator program checks it before sending, by this one rule: a plain
// file name in the data folder's SaveData/ or Logging/ (or below them), or on a
// removable drive. The path comes from an operator and is stored in the
// settings, so nothing else is taken.

#include <filesystem>
#include <string>
#include <vector>

namespace strivel::settings {

inline constexpr const char* kResultRecordFolder = "SaveData";

inline std::vector<std::filesystem::path> ResultRecordRoots(const std::filesystem::path& dataFolder) {
    return {dataFolder / kResultRecordFolder, dataFolder / "Logging", "/media", "/run/media"};
}

inline bool IsAcceptedResultRecordPath(const std::filesystem::path& path,
                                       const std::vector<std::filesystem::path>& roots) {
    if (!path.is_absolute() || path.lexically_normal() != path) return false;
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") return false;
    for (const auto& root : roots) {
        auto r = root.lexically_normal();
        if (!r.has_filename()) r = r.parent_path();
        auto at = path.begin();
        bool inside = true;
        for (auto part = r.begin(); inside && part != r.end(); ++part, ++at)
            inside = at != path.end() && *at == *part;
        if (inside && at != path.end()) return true;
    }
    return false;
}

}  // namespace strivel::settings
