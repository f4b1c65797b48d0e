// What the agent takes from the watchdog's link (command frames, the progress
// window's generic records) and the version stamp it reads from an update
// program found on a removable drive.

#include "SVWatchDog/WatchDogAgent.h"
#include "Shared/Cmd/CommandFrame.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzzcheck::Scratch scratch("watchdog");
    const std::string_view bytes = fuzzcheck::AsText(data, size);
    frame::FrameCutter cutter;
    cutter.Append(bytes.substr(0, size / 2));
    cutter.Append(bytes.substr(size / 2));
    for (int i = 0; i < 64; ++i) {
        const CmdPtr cmd = cutter.Next();
        if (!cmd) break;
        (void)ProgressMessageText(*cmd);
    }
    if (size > 0) (void)ProgressMessageText(*MakeCommand(bytes));

    const auto file = scratch.Fresh() / "StrivelUpdate.run";
    fuzzcheck::Scratch::Put(file, bytes);
    uint16_t version[4] = {};
    (void)ReadVersionStamp(file, version);
    return 0;
}
