#pragma once

// LogDump's contract: three exports that turn one plain log set (the path of
// its index without ".set") into CSV files. The first two answer an empty
// text on success, else the error text; the third answers a copy of that
// text in a new array that the caller frees with delete[].
//
//   ExportLogFile                    one row per logged run curve, one-line header
//   ExportLogFileCurves              the points of the run curves, a column per curve,
//                                    at most 100 curves a file
//   ExportLogFileCurveDataAndPoints  one row per run curve and marked learn curve
//                                    with its points, the multi-line header
//
// Texts are UTF-8. The module is loaded by name for each export and binds
// ChannelVZK for the length of a run.

#include <string>

#include "Shared/Dialogs/LanguageTable.h"

using ExportLogFileFn = std::string(std::string setPath, std::string csvPath, const CLanguageTable* language,
                                    const std::string* programVersion, int showProgress);
using ExportLogFileCurvesFn = std::string(std::string setPath, std::string csvPath, const std::string* programVersion,
                                          int showProgress);
using ExportLogFileCurveDataAndPointsFn = char*(const char* setPath, const char* csvPath, const char* programVersion);

inline constexpr const char* kLogDumpModule = "LogDump";
inline constexpr const char* kExportLogFile = "ExportLogFile";
inline constexpr const char* kExportLogFileCurves = "ExportLogFileCurves";
inline constexpr const char* kExportLogFileCurveDataAndPoints = "ExportLogFileCurveDataAndPoints";

// The error texts of a run.
inline constexpr const char* kErrorLoadingConverter = "Error loading ChannelVZK.dll";
inline constexpr const char* kErrorExportingFile = "Error exporting file";
// A set whose data file ends inside a record (a torn write) is exported up to
// the tear; the result then holds a note that starts with this text and names
// the files, after any error text.
inline constexpr const char* kErrorLogFileDamaged = "The log file is damaged: ";
