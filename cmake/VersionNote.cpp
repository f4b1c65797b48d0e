// The version mark of a binary of the system (strivel_version_note in Strivel.cmake).
#include "Platform/FileVersion.h"
#include "Shared/Settings/Maker.h"

STRIVEL_FILE_VERSION_NOTE(STRIVEL_MAKER_COMPANY, STRIVEL_VERSION_MAJOR, STRIVEL_VERSION_MINOR, STRIVEL_VERSION_BUILD,
                          STRIVEL_VERSION_REVISION);
