#pragma once

// DefaultSettings/ of the data folder: the unit's default configuration files,
// DefaultInfo.txt naming the unit type they were made for, and named archives
// of them (<name>.fdz) that can be listed, restored and deleted.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/Cmd/CmdBase.h"
#include "Shared/Contracts/CompressionLibrary.h"

namespace strivel::storage {

inline constexpr std::string_view kDefaultsArchiveExtension = ".fdz";
inline constexpr std::string_view kDefaultsTempFolder = "temp";
inline constexpr std::string_view kDefaultsPattern = "Config*.*";

enum class RestoreResult {
    Restored,       // the archive's files replace those of DefaultSettings/
    RefusedName,    // no plain file name
    NoPacker,       // the compression module or its export is missing
    NotUnpacked,    // the archive is missing or broken: nothing changed
    OtherUnitType,  // made for another unit type: nothing changed
    Foreign,        // it carries more than configuration: nothing changed
};

// A defaults archive carries what a save packs: DefaultInfo.txt and
// configuration files, each holding the record of its own kind (or no valid
// record, which the unit never posts). Archives come from drives and other
// units, and every record file of DefaultSettings/ is posted to the command
// loop: what an archive unpacked into `folder` carries beyond that (its first
// such entry, said in a few words), or empty when it carries nothing else.
std::string ForeignDefaultsEntry(const std::filesystem::path& folder);

// What the reload of the defaults needs to know of the unit.
struct DefaultsReloadPlan {
    uint8_t unitMode = 1;
    int channelCount = 1;                 // channel groups in use
    std::array<bool, 20> channelInUse{};
    std::array<int32_t, 2> measureMode{1, 1};  // 2: distance
};

class CDefaultsStore {
public:
    CDefaultsStore(std::filesystem::path dataFolder, std::string packerModule = kCompressionModule);

    const std::filesystem::path& Folder() const { return m_Folder; }
    std::filesystem::path ArchivePath(std::string_view name) const;

    // "Line1.fdzLine2.fdz": the archives' names run together.
    std::string ListArchives() const;
    // DefaultInfo.txt with UnitMode = the unit's machine type code.
    bool WriteDefaultInfo(uint8_t unitMode) const;
    // Every Config*.* file and DefaultInfo.txt into <name>.fdz. False when the
    // name is refused, the module is missing, no file matches or packing fails.
    bool PackDefaults(std::string_view name) const;
    bool DeleteArchive(std::string_view name) const;
    // A missing file fits; otherwise its UnitMode must equal the unit's.
    bool DefaultInfoFits(const std::filesystem::path& infoFile, uint8_t unitMode) const;
    // Unpacks into DefaultSettings/temp/, checks DefaultInfo.txt there, then
    // copies the files into DefaultSettings/. Anything but Restored changed nothing.
    RestoreResult RestoreArchive(std::string_view name, uint8_t unitMode) const;
    // Defaults of another unit type found at a module load: the ".sv" files,
    // those of channels 0 and 1 and DefaultInfo.txt go.
    void DeleteUnfittingDefaults() const;
    // Factory settings: "*.sv", "*.0", "*.1", "*.2" here and every file of curSettings.
    void DeleteFactoryFiles(const std::filesystem::path& curSettings) const;

    // The default record of one configuration kind as the command it is posted
    // as (code = the record's first byte); null when the file is missing, not
    // valid or empty.
    CmdPtr ReloadDefaultConfig(uint8_t kind, uint8_t index) const;
    // Every default record in the order the unit posts them: kinds 1 to 3, the
    // part profiles of each group in use, then per channel in use its capture
    // record (distance or time by its group's measuring mode), learn,
    // post-analysis and display records.
    std::vector<CmdPtr> DefaultConfigCommands(const DefaultsReloadPlan& plan) const;

private:
    std::filesystem::path m_Folder;
    std::string m_PackerModule;
};

}  // namespace strivel::storage
