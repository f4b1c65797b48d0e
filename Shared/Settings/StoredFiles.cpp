/*
 * Builds the names of the stored configuration and curve files and deletes such files from a
 * folder. Configuration names come from a table lookup by kind, and an unknown kind travels
 * upwards as an empty string, not as an error. Curve names depend on state: a letter per kind and
 * channel that flips with each name handed out. The delete functions all end in one that swallows
 * failures, so callers learn nothing about files that stayed.
 */
#include "Shared/Settings/StoredFiles.h"

#include <system_error>

#include "Platform/Module.h"

namespace strivel {

const ConfigFileKind* FindConfigFileKind(uint8_t kind) {
    for (const auto& k : kConfigFileKinds)
        if (k.kind == kind) return &k;
    return nullptr;
}

std::string ConfigFileSuffix(uint8_t kind, uint8_t index) {
    const ConfigFileKind* k = FindConfigFileKind(kind);
    if (!k) return {};
    return k->unitWide ? std::string(kUnitWideSuffix) : std::to_string(index);
}

std::string ConfigFileName(uint8_t kind, uint8_t index) {
    const ConfigFileKind* k = FindConfigFileKind(kind);
    if (!k) return {};
    return std::string(k->base) + ConfigFileSuffix(kind, index);
}

std::string_view CurvePrefix(uint8_t kind) {
    switch (kind) {
        case CURVE_FILE_LEARN: return kCurveLearnPrefix;
        case CURVE_FILE_RUN: return kCurveRunPrefix;
        default: return {};
    }
}

CurveFileLetters::CurveFileLetters() {
    for (auto& kind : m_letters)
        for (char& letter : kind) letter = 'a';
}

std::string CurveFileLetters::NextName(uint8_t kind, uint8_t channel) {
    if (kind > CURVE_FILE_RUN || channel >= kRecordChannels) return {};
    // A reference, so that the flip below reaches the table and not a copy.
    char& letter = m_letters[kind][channel];
    std::string name = std::string(CurvePrefix(kind)) + letter + std::to_string(channel);
    // Flipped once the name is built: channel 3 gets curveRun.a3, then curveRun.b3, then
    // curveRun.a3 again.
    letter = letter == 'a' ? 'b' : 'a';
    return name;
}

bool FileExists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

void DeleteFileByPath(const std::filesystem::path& path) {
    std::error_code error;
    // remove would also take an empty folder, hence the test before it.
    if (!std::filesystem::is_directory(path, error)) std::filesystem::remove(path, error);
}

void DeleteFilesByPattern(const std::filesystem::path& folder, std::string_view pattern) {
    for (const auto& file : platform::FindFiles(folder, pattern)) DeleteFileByPath(file);
}

void DeleteUnitConfigFiles(bool deleteAll, const std::filesystem::path& folder) {
    // The index has no effect here, as both kinds are unit-wide.
    const std::string inputs = ConfigFileName(CFGFILE_MACHINE_INPUTS, 0);
    const std::string outputs = ConfigFileName(CFGFILE_MACHINE_OUTPUTS, 0);
    for (const auto& file : platform::FindFiles(folder, "*." + std::string(kUnitWideSuffix))) {
        const std::string name = file.filename().string();
        if (!deleteAll && (name == inputs || name == outputs)) continue;
        DeleteFileByPath(file);
    }
}

}  // namespace strivel
