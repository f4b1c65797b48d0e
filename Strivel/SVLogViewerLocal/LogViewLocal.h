#pragma once

// The log viewer of the unit's own disk: the log sets of the manual and the
// automatic log folder, plain (.set) or packed (.sez).
//
// A set that lies in the unit's data folder (where the logic writes) is never
// read in place: opening copies it into StrivelLogTemp/ of its folder, and an
// archive is unpacked there. Closing packs the set when it has to: when its
// comments changed, or when it was read from the data folder and is not
// today's (the logic still writes that one); the set's own files there are
// deleted only once an archive of it reads back with all of them.
//
// Names read from an index or handed in are plain file names; anything that
// would lead out of the set's folder is skipped (index lines) or refused.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/DiskSpace.h"
#include "Shared/Contracts/CompressionLibrary.h"
#include "Shared/Contracts/LogViewBase.h"

// One data-file line of a set's index.
struct stLogDataFileEntry {
    std::string name;
    std::array<int32_t, 20> curves{};
    std::array<uint8_t, 20> continued{};
};

class CLogViewLocal : public CLogViewBase {
public:
    static constexpr int kChannels = 20;
    static constexpr int kAllChannels = 254;
    static constexpr uint64_t kPackingFailsAtOrBelow = 50'000'000;

    struct Options {
        std::filesystem::path dataFolder;          // empty: platform::DataFolder()
        std::string packerModule = kCompressionModule;
        platform::FreeSpaceProbe freeSpace;        // empty: platform::FreeBytes
        std::function<int64_t()> now;              // seconds; the system clock when empty
        std::function<std::filesystem::path()> documentsFolder;  // empty: the user's documents folder
    };

    CLogViewLocal();
    explicit CLogViewLocal(Options options);
    ~CLogViewLocal() override;
    CLogViewLocal(const CLogViewLocal&) = delete;
    CLogViewLocal& operator=(const CLogViewLocal&) = delete;

    void ListLogSets(std::vector<std::string>& names, uint8_t manual) override;
    int8_t OpenLogSet(const std::string& fileName, const std::string& folder, std::string* serverVersion,
                      int32_t* formatVersion) override;
    bool NextRecord(uint8_t channel) override;
    bool PrevRecord(uint8_t channel, int* curveIndex) override;
    bool GotoRecord(uint8_t channel, int curveIndex, int* curvesBefore, int* offset) override;
    bool DeleteLogSet(const std::string& folder, const std::string& name) override;
    bool CopyLogSet(const std::string& name, const std::string& targetFolder, const std::string& sourceFolder) override;
    int FindComment(int* channel, int* curveNumber) override;
    std::string GetComment(int* channel, int* curveNumber) override;
    void SetLogFolders(CCommDocBase* document) override;
    uint8_t GetChannelCount() override;
    void SetComment(int channel, int curveNumber, int flag, const std::string& text) override;
    void SetRecordComment(int channel, int curveNumber, int flag, const std::string& text) override;
    void CloseLogSet() override;
    void DeleteComment(int channel, int curveNumber) override;
    uint8_t IsUnsupportedVersion() override { return m_bUnsupported; }
    bool GetRecordAt(uint8_t channel, int curveIndex, int* curvesBefore, int* offset) override;
    std::vector<std::string> TornDataFiles() const override { return m_TornDataFiles; }

    // For tests and tools: the state the operations keep.
    const std::string& ManualFolder() const { return m_ManualFolder; }
    const std::string& AutoFolder() const { return m_AutoFolder; }
    const std::string& CurrentFolder() const { return m_CurrentFolder; }
    const std::string& IndexPath() const { return m_IndexPath; }
    const std::string& CommentPath() const { return m_CommentPath; }
    const std::vector<stLogDataFileEntry>& Entries() const { return m_Entries; }
    int32_t CurveCount(int channel) const { return IsChannel(channel) ? m_nCurves[size_t(channel)] : 0; }
    int32_t CurrentFile(int channel) const { return IsChannel(channel) ? m_nCurrent[size_t(channel)] : 0; }
    bool IsAllChannelsAtOnce() const { return m_bAllChannelsAtOnce != 0; }
    bool CommentsChanged() const { return m_bCommentsChanged != 0; }
    bool IsFromArchive() const { return m_bFromArchive != 0; }
    // Loads the data file at `path` for the channel (or kAllChannels); the run
    // curves it held, modulo 256.
    uint8_t LoadDataFile(int channel, const std::string& path);
    // Packs the set `indexName` of `folder` into `archivePath`; with
    // deleteSources its files go once the archive reads back whole.
    bool PackLogSet(const std::string& indexName, const std::string& folder, const std::string& archivePath,
                    bool deleteSources);

private:
    static bool IsChannel(int channel) { return channel >= 0 && channel < kChannels; }
    void Reset();
    bool IsInDataFolder(const std::string& folder) const;
    bool CopyAside(const std::string& fileName);
    bool ReadIndex(std::string* serverVersion, int32_t* formatVersion, int* unitType);
    void ReadComments(int32_t formatVersion);
    void ChangeOriginalComments(int channel, int curveNumber, const std::optional<std::pair<int, std::string>>& to);
    // The data file of the curve: its index and the curves before it.
    size_t Locate(int channel, int curveIndex, int* curvesBefore, int* offset) const;
    void LoadEntry(size_t entry, int channel);
    // The data files whose last record runs past their end.
    void FindTornDataFiles();
    bool ArchiveHoldsSet(const std::string& archivePath, const std::filesystem::path& indexPath) const;
    std::optional<uint64_t> FreeSpace(const std::filesystem::path& path) const;
    int64_t Now() const;

    Options m_Options;
    std::string m_ManualFolder;
    std::string m_AutoFolder;
    std::string m_CurrentFolder;
    std::vector<stLogDataFileEntry> m_Entries;
    std::array<int32_t, kChannels> m_nCurves{};   // run curves: the cycles the operator steps through
    std::array<int32_t, kChannels> m_nLearnt{};   // learn entries: they make a channel present, not a cycle
    std::vector<std::string> m_TornDataFiles;
    std::array<int32_t, kChannels> m_nCurrent{};
    std::array<int32_t, kChannels> m_nLowest{};
    std::array<int32_t, kChannels> m_nHighest{};
    std::array<std::map<int, int>, kChannels> m_CommentFlags;
    std::array<std::map<int, std::string>, kChannels> m_CommentTexts;
    uint8_t m_bGrouped = 0;
    std::string m_CommentPath;
    uint8_t m_bFromArchive = 0;
    uint8_t m_bCommentsChanged = 0;
    std::string m_IndexPath;
    std::string m_ArchivePath;
    std::string m_SetFileName;
    uint8_t m_bUnsupported = 0;
    int32_t m_nFormatVersion = 1;
    // The comment file of the set in the data folder when it is read from a copy.
    std::string m_OriginalCommentPath;
};
