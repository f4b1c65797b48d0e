// LogDump's exports: a plain log set to CSV, in records or curves mode.

#include <cstring>
#include <string>

#include "Platform/Export.h"
#include "Platform/FileVersion.h"
#include "Shared/Contracts/LogDump.h"
#include "Shared/Settings/Maker.h"
#include "Strivel/LogDump/ExportRun.h"

namespace {

// The address of this very function picks the binary that holds this code, which need not be the
// main program. The static is set once, on the first call, and later exports reuse it.
std::string OwnVersion() {
    static const std::string version = platform::FileVersionText(
        platform::FileOfAddress(reinterpret_cast<const void*>(&OwnVersion)), strivel::kMakerName, strivel::kMakerLegalForm);
    return version;
}

std::string Run(logdump::ExportRequest request) {
    request.ownVersion = OwnVersion();
    return logdump::RunExport(request);
}

}  // namespace

// Leaves mode and withPoints at their defaults, so this gives records with the one-line header. A
// null programVersion becomes an empty text.
STRIVEL_EXPORT std::string ExportLogFile(std::string setPath, std::string csvPath, const CLanguageTable* language,
                                         const std::string* programVersion, int showProgress) {
    logdump::ExportRequest request;
    request.setPath = std::move(setPath);
    request.csvPath = std::move(csvPath);
    request.language = language;
    request.programVersion = programVersion ? *programVersion : std::string();
    request.showProgress = showProgress != 0;
    return Run(std::move(request));
}

// Curves mode takes no language table, so request.language stays null for the progress window.
STRIVEL_EXPORT std::string ExportLogFileCurves(std::string setPath, std::string csvPath,
                                               const std::string* programVersion, int showProgress) {
    logdump::ExportRequest request;
    request.mode = logdump::ExportMode::Curves;
    request.setPath = std::move(setPath);
    request.csvPath = std::move(csvPath);
    request.programVersion = programVersion ? *programVersion : std::string();
    request.showProgress = showProgress != 0;
    return Run(std::move(request));
}

// Null arguments become empty strings, because building a std::string from a null pointer is
// undefined. Progress stays off.
STRIVEL_EXPORT char* ExportLogFileCurveDataAndPoints(const char* setPath, const char* csvPath,
                                                     const char* programVersion) {
    logdump::ExportRequest request;
    request.withPoints = true;
    request.setPath = setPath ? setPath : "";
    request.csvPath = csvPath ? csvPath : "";
    request.programVersion = programVersion ? programVersion : "";
    const std::string result = Run(std::move(request));
    // The caller owns the returned buffer, which comes from new[] and so must go back through
    // delete[]. Success gives an empty string rather than null, and the extra byte holds the
    // terminating zero.
    char* copy = new char[result.size() + 1];
    std::memcpy(copy, result.c_str(), result.size() + 1);
    return copy;
}

// The type checks of the exports against the contract.
static_assert(std::is_same_v<decltype(ExportLogFile), ExportLogFileFn>);
static_assert(std::is_same_v<decltype(ExportLogFileCurves), ExportLogFileCurvesFn>);
static_assert(std::is_same_v<decltype(ExportLogFileCurveDataAndPoints), ExportLogFileCurveDataAndPointsFn>);
