#pragma once

// The log-set viewer contract (SVLogViewerLocal's GetLogViewer): it keeps an
// open log set as a list of log files and feeds their records, a file at a
// time, to the document's OnReceive with keep 1 and from-log 1.

#include <cstdint>
#include <string>
#include <vector>

class CCommDocBase;

class CLogViewBase {
public:
    virtual ~CLogViewBase() = default;
    // The "*.set" names of the manual (0) or automatic (1) log folder.
    virtual void ListLogSets(std::vector<std::string>& names, int folderKind) = 0;
    // Opens a set (.set or .sez); fills the set's header version and program
    // version text and writes the per-channel counts into the document.
    virtual bool OpenLogSet(const std::string& path, int32_t* headerVersion, std::string* programVersion) = 0;
    // False at the last file; otherwise moves on and loads the file when new.
    virtual bool NextRecord(uint8_t channel) = 0;
    // False at the first file; otherwise moves back, lowering the window start.
    virtual bool PrevRecord(uint8_t channel, int* windowStart) = 0;
    // Loads the file that holds the record; window start and position within it.
    virtual bool GotoRecord(uint8_t channel, int record, int* windowStart, int* position) = 0;
    virtual bool LocateRecordFile(std::string& setName, std::string& commentName) = 0;
    virtual bool CopyLogSet(const std::string& from, const std::string& to, const std::string& name) = 0;
    // The number of the comment stored for the curve with that key (0: none).
    virtual int FindComment(int* channel, int* key) = 0;
    virtual void GetComment(std::string* text, int* channel, int* key) = 0;
    virtual void SetLogFolders(CCommDocBase* document) = 0;
    virtual void SetComment(int channel, int curveNumber, int kind, const std::string& text) = 0;
    virtual void RefreshTodayLogSet() = 0;
    // Like GotoRecord without loading; true only for a record of the set's first file.
    virtual bool GetRecordAt(uint8_t channel, int record, int* windowStart, int* position) = 0;
};

// The viewer module's factory: a new viewer, deleted by the caller before it unloads the module.
using GetLogViewerFn = CLogViewBase*();
inline constexpr const char* kGetLogViewer = "GetLogViewer";
