// What a remote station sends the logic through endpoint B: the remote
// command's payload and the log-set names it asks for, and the records of a
// client's records import.

#include "Shared/Cmd/CmdBase.h"
#include "StrivelLogic/StrivelServer/RecordBuffer.h"
#include "StrivelLogic/StrivelServer/RemoteBridge.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = fuzzcheck::AsText(data, size);
    if (size == 0) return 0;
    const CmdPtr cmd = MakeCommand(bytes);
    (void)remote::IsLocalOnlyCommand(*cmd);
    (void)remote::LocalOnlyCommandName(*cmd);
    const auto fields = DecodeRemote(*cmd);
    if (!fields) return 0;
    fuzzcheck::Require(fields->name.size() + fields->data.size() <= size, "RemoteBridgeFuzz",
                       "a remote payload decoded to more bytes than it holds");
    for (const std::string& name : remote::SplitNameList(fields->name.empty() ? fields->data : fields->name)) {
        if (!remote::IsPlainLogSetName(name)) continue;
        fuzzcheck::Require(name.find('/') == std::string::npos && name != "." && name != ".." &&
                               name.find('\0') == std::string::npos,
                           "RemoteBridgeFuzz", "a log-set name that leads out of the log folder is taken");
    }
    return 0;
}
