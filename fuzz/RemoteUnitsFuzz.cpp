// What another unit sends the operator program: its discovery replies and
// the remote commands of a file it sends. A file name taken for writing is
// one plain name of the kinds a unit sends.

#include <cctype>

#include "Shared/Cmd/CmdBase.h"
#include "Strivel/Strivel/Document/RemoteUnits.h"
#include "fuzz/FuzzCheck.h"

namespace {

void CheckName(std::string_view text) {
    const auto name = remoteunits::ReceivedFileName(text);
    if (!name) return;
    std::string ext = name->size() > 4 ? name->substr(name->size() - 4) : std::string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    const bool kind = ext == ".set" || ext == ".sez" || ext == ".sav";
    fuzzcheck::Require(kind && name->find('/') == std::string::npos && name->find('\\') == std::string::npos &&
                           name->find('\0') == std::string::npos && *name != "." && *name != "..",
                       "RemoteUnitsFuzz", "a received file name that is no plain log-set name");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = fuzzcheck::AsText(data, size);
    (void)remoteunits::ParseIdentityReply(bytes);
    if (const auto list = remoteunits::ParseLogListReply(bytes))
        for (const std::string& name : list->names) CheckName(name);
    CheckName(bytes);
    if (size == 0) return 0;
    if (const auto fields = DecodeRemote(*MakeCommand(bytes))) CheckName(fields->name);
    return 0;
}
