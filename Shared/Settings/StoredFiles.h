#pragma once

// Names of the stored configuration and curve files under CurSettings/ and
// DefaultSettings/, the alternating letters of the curve files, and the small
// file operations that the storage code shares.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "Platform/Export.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Records/RecordVocabulary.h"

// Kinds of configuration file, as the savers number them.
enum : uint8_t {
    CFGFILE_MACHINE_INPUTS = 1,
    CFGFILE_MACHINE_OUTPUTS = 2,
    CFGFILE_DEVICE = 3,
    CFGFILE_DISTANCE = 4,
    CFGFILE_TIME = 5,
    CFGFILE_LEARN = 6,
    CFGFILE_POST_ANALYSIS = 7,
    CFGFILE_GUI = 8,
    CFGFILE_PART_PROFILE_OPTIONS = 9,  // index: the channel group
    CFGFILE_PART_PROFILE_DATA = 10,    // index: the channel group
};

// Kinds of curve file.
enum : uint8_t {
    CURVE_FILE_LEARN = 0,  // the channel's reference curve
    CURVE_FILE_RUN = 1,    // its last run curve
};

namespace strivel {

// Both lie directly in the data folder.
inline constexpr std::string_view kCurSettingsFolder = "CurSettings";
inline constexpr std::string_view kDefaultSettingsFolder = "DefaultSettings";

// Unit-wide files end in this suffix, per-channel (or per-group) files in the
// index in decimal; the start-up check of a record's channel relies on it.
inline constexpr std::string_view kUnitWideSuffix = "sv";

struct ConfigFileKind {
    uint8_t kind;
    std::string_view base;  // the name up to its suffix, dot included
    uint8_t recordCode;     // type code of the record the file holds
    bool unitWide;
};

inline constexpr ConfigFileKind kConfigFileKinds[] = {
    {CFGFILE_MACHINE_INPUTS, "ConfigMachineInputs.", CMD_CONFIG_MACHINE_INPUTS, true},
    {CFGFILE_MACHINE_OUTPUTS, "ConfigMachineOutputs.", CMD_CONFIG_MACHINE_OUTPUTS, true},
    {CFGFILE_DEVICE, "ConfigDevice.", CMD_CONFIG_DEVICE, true},
    {CFGFILE_DISTANCE, "ConfigDistance.", CMD_CONFIG_DISTANCE, false},
    {CFGFILE_TIME, "ConfigTime.", CMD_CONFIG_TIME, false},
    {CFGFILE_LEARN, "ConfigLearn.", CMD_CONFIG_LEARN, false},
    {CFGFILE_POST_ANALYSIS, "ConfigPostAnalysis.", CMD_CONFIG_POST_ANALYSIS, false},
    {CFGFILE_GUI, "ConfigGUI.", CMD_CONFIG_GUI, false},
    {CFGFILE_PART_PROFILE_OPTIONS, "ConfigPartProfileOptions.", CMD_PART_PROFILE_OPTIONS, false},
    {CFGFILE_PART_PROFILE_DATA, "ConfigPartProfileData.", CMD_PART_PROFILE_DATA, false},
};

// Null for a kind outside 1 to 10.
STRIVEL_API const ConfigFileKind* FindConfigFileKind(uint8_t kind);
// "sv" for a unit-wide kind, else the index in decimal; empty for an unknown kind.
STRIVEL_API std::string ConfigFileSuffix(uint8_t kind, uint8_t index);
// ConfigMachineInputs.sv, ConfigPostAnalysis.12; empty for an unknown kind.
STRIVEL_API std::string ConfigFileName(uint8_t kind, uint8_t index);

inline constexpr std::string_view kCurveLearnPrefix = "curveLearn.";
inline constexpr std::string_view kCurveRunPrefix = "curveRun.";

// "curveLearn." or "curveRun."; empty for another kind.
STRIVEL_API std::string_view CurvePrefix(uint8_t kind);

// The letter of each channel's two curve files. Each save takes the current
// letter and switches it, so the older copy stays intact while the newer one
// is written. All letters are a when made; they are not stored, so the first
// save after a start is a again. One thread at a time per channel and kind.
class STRIVEL_API CurveFileLetters {
public:
    CurveFileLetters();

    // The file name for this save (curveRun.a3), switching the letter; callers
    // take it even when they then have no curve to save. Empty for a kind
    // above CURVE_FILE_RUN or a channel outside the table.
    std::string NextName(uint8_t kind, uint8_t channel);

private:
    char m_letters[2][kRecordChannels];
};

// True when the file system holds an entry of that name, file or folder.
STRIVEL_API bool FileExists(const std::filesystem::path& path);
// Deletes one file; a missing file or a failure is no error.
STRIVEL_API void DeleteFileByPath(const std::filesystem::path& path);
// Deletes every file of the folder whose name matches the wildcard pattern
// (case-insensitive); folders are left alone and failures ignored.
STRIVEL_API void DeleteFilesByPattern(const std::filesystem::path& folder, std::string_view pattern);
// Deletes the folder's unit-wide files ("*.sv"); unless deleteAll it keeps the
// machine-interface files, named exactly ConfigMachineInputs.sv and ConfigMachineOutputs.sv.
STRIVEL_API void DeleteUnitConfigFiles(bool deleteAll, const std::filesystem::path& folder);

}  // namespace strivel
