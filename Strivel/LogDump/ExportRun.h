#pragma once

// One export run: reads a plain log set, binds the curve converter, writes the
// header block and hands every data file to the writer of the mode. Runs on
// the caller's thread and keeps nothing between calls.

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "Shared/Dialogs/LanguageTable.h"
#include "Strivel/LogDump/NumberText.h"

namespace logdump {

enum class ExportMode { Records, Curves };

struct ExportRequest {
    ExportMode mode = ExportMode::Records;
    bool withPoints = false;             // the rows carry the points, with the multi-line header
    std::string setPath;                 // the index path without ".set"
    std::string csvPath;
    const CLanguageTable* language = nullptr;
    std::string programVersion;
    bool showProgress = false;
    std::string ownVersion;              // LogDump's own file version text
    std::string converterModule = "ChannelVZK";
    std::function<std::time_t()> now;    // the export date; the clock when empty
};

// Empty on success, else the error text. Data files that end inside a record
// are exported up to the tear and named in a note after any error.
std::string RunExport(const ExportRequest& request);

// The note of the data files that end inside a record; empty for none.
std::string DamageNote(const std::vector<std::string>& tornFiles);

// "March 05, 2024": the date of the header block, with English month names.
std::string ExportDateText(std::time_t time);

// Text with each bare line feed written as CR LF; an existing CR LF stays one line end.
void AppendCrLf(std::string& out, std::string_view text);
void AppendCrLf(TextBuffer& out, std::string_view text);

// "-CH1" (or "-1") put before the last "." of the file name of a path.
std::string InsertBeforeExtension(const std::string& path, const std::string& insert);

}  // namespace logdump
