#pragma once

// The log-set viewer contract (SVLogViewerLocal's GetLogViewer). The viewer
// lists the log sets of the unit's log folders, opens one (.set, or packed
// .sez), hands its configuration records and logged curves to the document's
// OnReceive with keep 1 and from-log 1, a data file at a time, tells the
// document where a curve index lies, and keeps the set's operator comments.
//
// Channels are 0 to 19. Texts are UTF-8; folders end in '/'. The viewer is
// not thread-safe: the document calls it from its GUI thread only. The
// operations keep the order below; the base answers as a viewer that has
// nothing (false, 0, empty).

#include <cstdint>
#include <string>
#include <vector>

class CCommDocBase;

// Results of OpenLogSet besides the unit type of the set.
inline constexpr int8_t kLogOpenFailed = 0;        // no packer, no index, or an archive without a set
inline constexpr int8_t kLogOpenCopyFailed = -5;   // a data file could not be copied aside
inline constexpr int8_t kLogOpenUnpackFailed = -6; // the archive could not be unpacked

class CLogViewBase {
public:
    virtual ~CLogViewBase() = default;
    // Empties `names`, then the set names (file names without ".set") of the
    // manual log folder (manual nonzero) or of the automatic one.
    virtual void ListLogSets(std::vector<std::string>& names, uint8_t manual) { names.clear(), (void)manual; }
    // A remote source; this system has none.
    virtual bool OpenSource(const std::string& source) { return (void)source, false; }
    // Opens the set `fileName` (with ".set" or ".sez") of `folder`; fills the
    // set's server version text and log format version. The unit type of the
    // set (0 for a set without header line), or one of the failure codes above.
    virtual int8_t OpenLogSet(const std::string& fileName, const std::string& folder, std::string* serverVersion,
                              int32_t* formatVersion) {
        (void)fileName, (void)folder, (void)serverVersion, (void)formatVersion;
        return 0;
    }
    // False at the last data file; otherwise moves on and loads the data file when new.
    virtual bool NextRecord(uint8_t channel) { return (void)channel, false; }
    // False at the first data file; otherwise moves back, lowering the
    // caller's curve index by the curves it loads in front.
    virtual bool PrevRecord(uint8_t channel, int* curveIndex) { return (void)channel, (void)curveIndex, false; }
    // Loads the data file that holds the curve; the curves before that data
    // file and the curve's offset in it.
    virtual bool GotoRecord(uint8_t channel, int curveIndex, int* curvesBefore, int* offset) {
        (void)channel, (void)curveIndex, (void)curvesBefore, (void)offset;
        return false;
    }
    // Deletes the set `name` (without extension) of `folder`: its data files,
    // index and comment file.
    virtual bool DeleteLogSet(const std::string& folder, const std::string& name) {
        return (void)folder, (void)name, false;
    }
    // Packs the set `name` of `sourceFolder` into `targetFolder`/name.sez.
    virtual bool CopyLogSet(const std::string& name, const std::string& targetFolder, const std::string& sourceFolder) {
        (void)name, (void)targetFolder, (void)sourceFolder;
        return false;
    }
    // The comment flag stored for the curve (0: none).
    virtual int FindComment(int* channel, int* curveNumber) { return (void)channel, (void)curveNumber, 0; }
    // The comment text of the curve, line breaks as CR LF; empty when none.
    virtual std::string GetComment(int* channel, int* curveNumber) {
        (void)channel, (void)curveNumber;
        return {};
    }
    virtual void SetLogFolders(CCommDocBase* document) { m_pDocument = document; }
    // The highest channel with curves, plus one; 0 when no channel has any.
    virtual uint8_t GetChannelCount() = 0;
    // Adds a comment; a curve that has one keeps it (the file gets both).
    virtual void SetComment(int channel, int curveNumber, int flag, const std::string& text) {
        (void)channel, (void)curveNumber, (void)flag, (void)text;
    }
    // Replaces the comment of a curve (an empty text keeps the stored text).
    virtual void SetRecordComment(int channel, int curveNumber, int flag, const std::string& text) {
        (void)channel, (void)curveNumber, (void)flag, (void)text;
    }
    // Ends the viewing of the open set (also when the log view ends), packing
    // it where it must be packed.
    virtual void CloseLogSet() {}
    virtual void DeleteComment(int channel, int curveNumber) { (void)channel, (void)curveNumber; }
    // The set was recognised but its curves are of a version that is not read.
    virtual uint8_t IsUnsupportedVersion() = 0;
    // Like GotoRecord without loading; true only for a curve of the set's first data file.
    virtual bool GetRecordAt(uint8_t channel, int curveIndex, int* curvesBefore, int* offset) = 0;
    // The data files of the open set that end inside a record: their curves
    // up to the tear are shown, the operator is told about the rest.
    virtual std::vector<std::string> TornDataFiles() const { return {}; }

protected:
    CCommDocBase* m_pDocument = nullptr;
    // Every data file is loaded for all channels (sets of unit types 10 and 20).
    uint8_t m_bAllChannelsAtOnce = 0;
};

// The viewer module's factory: a new viewer, deleted by the caller before it unloads the module.
using GetLogViewerFn = CLogViewBase*();
inline constexpr const char* kLogViewerModule = "SVLogViewerLocal";
inline constexpr const char* kGetLogViewer = "GetLogViewer";
