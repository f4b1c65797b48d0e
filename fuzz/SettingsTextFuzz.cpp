// The settings text files (StrivelServer.svs and the other key,value files):
// whatever the parser takes, formatting it and parsing that again gives the
// same text.

#include <string>

#include "Shared/Settings/ConfigBase.h"
#include "Shared/Settings/ConfigFile.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CConfigBase store;
    CConfigFile::Parse(&store, fuzzcheck::AsText(data, size));
    const std::string text = CConfigFile::Format(&store);
    CConfigBase again;
    CConfigFile::Parse(&again, text);
    fuzzcheck::Require(CConfigFile::Format(&again) == text, "SettingsTextFuzz", "settings change on a second trip");
    return 0;
}
