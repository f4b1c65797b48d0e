#pragma once

// The host's crash filter: DumpWriter is loaded and its export found when the
// filter is installed, at program start, so that the crash itself loads
// nothing and only writes (a library cannot be loaded safely inside a signal).

namespace strivelrd {

inline constexpr const char kDumpPrefix[] = "AnalyzerService";

// Installs the filter; false when the handlers could not be installed. A
// missing DumpWriter leaves a filter that ends the process without a dump.
bool InstallDumpWriterFilter();

}  // namespace strivelrd
