// LogDump's version mark, read back for the "Log Export" line of its header.
#include "Platform/FileVersion.h"
#include "Shared/Settings/Maker.h"

STRIVEL_FILE_VERSION_NOTE(STRIVEL_MAKER_COMPANY, STRIVEL_VERSION_MAJOR, STRIVEL_VERSION_MINOR, STRIVEL_VERSION_BUILD,
                          STRIVEL_VERSION_REVISION);
