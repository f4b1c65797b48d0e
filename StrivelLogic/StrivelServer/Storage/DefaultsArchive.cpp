/*
 * Manages the folder of default configuration files: packs them into named archives, restores an
 * archive, deletes defaults and turns stored records into commands. A restore never unpacks over
 * the defaults: the archive goes into a temporary subfolder, its content and unit type are checked
 * there, and only then are files copied up. PackDefaults adds the DefaultInfo.txt that
 * WriteDefaultInfo leaves in the folder, so that call has to come first.
 */
#include "StrivelLogic/StrivelServer/Storage/DefaultsArchive.h"

#include <system_error>

#include "Platform/AtomicFile.h"
#include "Platform/Module.h"
#include "Platform/Trace.h"
#include "Shared/Settings/ConfigFile.h"
#include "Shared/Settings/RecordFile.h"
#include "Shared/Settings/SettingsKeys.h"
#include "Shared/Settings/StoredFiles.h"
#include "StrivelLogic/StrivelServer/Storage/Compression.h"
#include "StrivelLogic/StrivelServer/Storage/StorageNames.h"

namespace fs = std::filesystem;

namespace strivel::storage {

namespace {

void Trace(const std::string& text) { platform::DebugTrace("Storage: " + text); }

void DeleteEveryFile(const fs::path& folder) { DeleteFilesByPattern(folder, "*"); }

// The name must go on after the base, so a bare base name matches no kind. The first match in
// table order wins, which would matter if one base began with another.
const ConfigFileKind* KindOfFileName(std::string_view name) {
    for (const ConfigFileKind& kind : kConfigFileKinds)
        if (name.size() > kind.base.size() && name.starts_with(kind.base)) return &kind;
    return nullptr;
}

}  // namespace

std::string ForeignDefaultsEntry(const fs::path& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::error_code typeError;
        if (!entry.is_regular_file(typeError)) continue;  // never copied
        const std::string name = entry.path().filename().string();
        if (name == settings::kDefaultInfoFile) continue;
        const ConfigFileKind* kind = KindOfFileName(name);
        if (!kind) return name + " is no configuration file";
        std::string file;
        if (!ReadRecordFile(entry.path(), file)) continue;
        const std::string_view record = RecordOf(file);
        // The first byte of a record becomes the code of the command made from it, so it has to
        // agree with the kind the file name promises. The cast keeps codes above 127 from
        // comparing as negative.
        if (!record.empty() && uint8_t(record[0]) != kind->recordCode)
            return name + " holds a record of code " + std::to_string(uint8_t(record[0])) +
                   ", which no such file holds";
    }
    return {};
}

CDefaultsStore::CDefaultsStore(fs::path dataFolder, std::string packerModule)
    : m_Folder(std::move(dataFolder) / kDefaultSettingsFolder), m_PackerModule(std::move(packerModule)) {}

fs::path CDefaultsStore::ArchivePath(std::string_view name) const {
    return m_Folder / (std::string(name) + std::string(kDefaultsArchiveExtension));
}

std::string CDefaultsStore::ListArchives() const {
    std::string list;
    for (const auto& archive : platform::FindFiles(m_Folder, "*.fdz")) list += archive.filename().string();
    return list;
}

bool CDefaultsStore::WriteDefaultInfo(uint8_t unitMode) const {
    CConfigBase store;
    store.SetInt(unitMode, settings::kDefaultInfoUnitMode.key);
    CConfigFile file;
    file.SetPath(m_Folder / settings::kDefaultInfoFile);
    if (file.Save(&store)) return true;
    Trace("cannot write DefaultInfo.txt: " + file.LastError());
    return false;
}

bool CDefaultsStore::PackDefaults(std::string_view name) const {
    // The name becomes part of a path, so an unsuitable one is turned away before the module is
    // even loaded.
    if (!IsSingleComponent(name)) return false;
    auto session = CompressionSession::Open(m_PackerModule);
    if (!session) return false;
    CCompressionLibrary& packer = session->Library();
    if (!packer.CreateArchive(ArchivePath(name).string(), 1)) return false;
    const auto files = platform::FindFiles(m_Folder, kDefaultsPattern);
    if (files.empty()) return false;  // no archive appears
    for (const auto& file : files)
        if (!packer.AddFile(file.string(), 0)) return false;
    // DefaultInfo.txt does not match the Config*.* pattern and has to be added by itself.
    if (!packer.AddFile((m_Folder / settings::kDefaultInfoFile).string(), 0)) return false;
    // Reached only when each file was added; on an earlier return the packer is destroyed without
    // this call.
    return packer.CloseArchive();
}

bool CDefaultsStore::DeleteArchive(std::string_view name) const {
    if (!IsSingleComponent(name)) return false;
    std::error_code ec;
    // False both when there was no such archive and when it could not be removed.
    return fs::remove(ArchivePath(name), ec);
}

bool CDefaultsStore::DefaultInfoFits(const fs::path& infoFile, uint8_t unitMode) const {
    std::error_code ec;
    if (!fs::exists(infoFile, ec)) return true;
    CConfigBase store;
    CConfigFile file;
    file.SetPath(infoFile);
    file.Load(&store);
    return settings::Read(store, settings::kDefaultInfoUnitMode) == unitMode;
}

RestoreResult CDefaultsStore::RestoreArchive(std::string_view name, uint8_t unitMode) const {
    if (!IsSingleComponent(name)) return RestoreResult::RefusedName;
    auto session = CompressionSession::Open(m_PackerModule);
    if (!session) return RestoreResult::NoPacker;
    const fs::path temp = m_Folder / kDefaultsTempFolder;
    std::error_code ec;
    // The folder can still hold files of an earlier restore, since neither a successful one nor
    // one refused for its unit type empties it. Left there, they would be checked and copied along
    // with the new archive's files.
    if (fs::is_directory(temp, ec)) DeleteEveryFile(temp);
    else fs::create_directories(temp, ec);
    // An archive that does not unpack whole must not replace the defaults in place.
    if (!session->Library().ExtractArchive(ArchivePath(name).string(), temp.string())) {
        Trace("cannot unpack defaults " + ArchivePath(name).string());
        DeleteEveryFile(temp);
        return RestoreResult::NotUnpacked;
    }
    // Has to come before the copying, because files in the defaults folder can be turned into
    // commands by ReloadDefaultConfig.
    if (const std::string foreign = ForeignDefaultsEntry(temp); !foreign.empty()) {
        Trace("defaults " + std::string(name) + " refused: " + foreign);
        DeleteEveryFile(temp);
        return RestoreResult::Foreign;
    }
    if (!DefaultInfoFits(temp / settings::kDefaultInfoFile, unitMode)) return RestoreResult::OtherUnitType;
    for (const auto& entry : fs::directory_iterator(temp, ec)) {
        std::error_code typeError;
        if (!entry.is_regular_file(typeError)) continue;
        std::string bytes;
        // Files of the same name are replaced one by one, and defaults the archive does not carry
        // stay in place. A file that fails is traced and passed over, the others still follow and
        // the result remains Restored.
        if (!platform::ReadWholeFile(entry.path(), bytes) ||
            !platform::WriteFileAtomic(m_Folder / entry.path().filename(), bytes, &ec))
            Trace("cannot copy default file " + entry.path().filename().string());
    }
    return RestoreResult::Restored;
}

void CDefaultsStore::DeleteUnfittingDefaults() const {
    // The patterns leave the .fdz archives alone, as well as files of channel 2 and above.
    for (const char* pattern : {"*.sv", "*.0", "*.1"}) DeleteFilesByPattern(m_Folder, pattern);
    DeleteFileByPath(m_Folder / settings::kDefaultInfoFile);
}

void CDefaultsStore::DeleteFactoryFiles(const fs::path& curSettings) const {
    // Here too the archives stay, and so does DefaultInfo.txt; only the settings folder loses
    // every file.
    for (const char* pattern : {"*.sv", "*.0", "*.1", "*.2"}) DeleteFilesByPattern(m_Folder, pattern);
    DeleteEveryFile(curSettings);
}

CmdPtr CDefaultsStore::ReloadDefaultConfig(uint8_t kind, uint8_t index) const {
    const std::string name = ConfigFileName(kind, index);
    if (name.empty()) return nullptr;
    std::string file;
    // A file no longer than its length field has no first byte to serve as the command code.
    if (!ReadRecordFile(m_Folder / name, file) || file.size() <= kRecordLengthSize) return nullptr;
    return MakeCommand(RecordOf(file));
}

std::vector<CmdPtr> CDefaultsStore::DefaultConfigCommands(const DefaultsReloadPlan& plan) const {
    std::vector<CmdPtr> commands;
    // A missing or invalid default is left out without ending the list, so the result can be
    // shorter than the plan suggests.
    auto post = [&](uint8_t kind, uint8_t index) {
        if (auto cmd = ReloadDefaultConfig(kind, index)) commands.push_back(std::move(cmd));
    };
    for (uint8_t kind : {CFGFILE_MACHINE_INPUTS, CFGFILE_MACHINE_OUTPUTS, CFGFILE_DEVICE}) post(kind, 0);
    for (int g = 0; g < plan.channelCount && g < 3; ++g) {
        post(CFGFILE_PART_PROFILE_OPTIONS, uint8_t(g));
        post(CFGFILE_PART_PROFILE_DATA, uint8_t(g));
    }
    for (int c = 0; c < int(plan.channelInUse.size()); ++c) {
        if (!plan.channelInUse[size_t(c)]) continue;
        // In unit mode 20 channel 0 follows group 0 and all later channels group 1; in other modes
        // every channel follows group 0. With mode 20 and measuring modes {1, 2}, channel 0 posts
        // its time record and channel 1 its distance record.
        const int group = plan.unitMode == 20 && c >= 1 ? 1 : 0;
        post(plan.measureMode[size_t(group)] == 2 ? CFGFILE_DISTANCE : CFGFILE_TIME, uint8_t(c));
        for (uint8_t kind : {CFGFILE_LEARN, CFGFILE_POST_ANALYSIS, CFGFILE_GUI}) post(kind, uint8_t(c));
    }
    return commands;
}

}  // namespace strivel::storage
