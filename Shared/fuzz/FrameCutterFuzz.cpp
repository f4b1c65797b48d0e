// Feeds the frame cutter arbitrary streams in different chunkings and checks
// what must hold whatever arrives: cutting does not depend on where chunks
// end, every byte is accounted for, the buffer stays below one frame, a
// cutter that wipes what it is done with cuts the same, and every delivered
// command frames again to itself.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/Cmd/CommandFrame.h"

namespace {

void Require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "FrameCutterFuzz: %s\n", what);
    std::abort();
}

struct Result {
    std::vector<std::string> commands;  // serialised
    size_t buffered = 0;
};

// Cuts the stream with chunk sizes from next(); checks the per-drain invariants.
template <typename NextSize>
Result Cut(std::string_view stream, size_t maxFrameLength, NextSize next, bool wipe = false) {
    frame::FrameCutter cutter(maxFrameLength);
    cutter.WipeWhatIsDone(wipe);
    Result r;
    uint64_t deliveredBytes = 0;
    size_t appended = 0;
    while (appended < stream.size()) {
        const size_t n = std::min(next(), stream.size() - appended);
        cutter.Append(stream.substr(appended, n));
        appended += n;
        while (CmdPtr cmd = cutter.Next()) {
            r.commands.push_back(cmd->Serialize());
            deliveredBytes += r.commands.back().size() + 8;
        }
        Require(cutter.Buffered() < cutter.MaxFrameLength(), "a drained cutter holds a whole frame or more");
        Require(deliveredBytes + cutter.SkippedGarbageBytes() + cutter.SkippedStartBytes() + cutter.Buffered() ==
                    appended,
                "bytes appended are not all delivered, skipped or buffered");
    }
    r.buffered = cutter.Buffered();
    return r;
}

void CheckReencodes(const std::string& serialized, size_t maxFrameLength) {
    const std::string f = frame::Encode(serialized);
    Require(f.size() == serialized.size() + 8, "a delivered command does not frame again");
    frame::FrameCutter again(maxFrameLength);
    again.Append(f);
    CmdPtr cmd = again.Next();
    Require(cmd && cmd->Serialize() == serialized, "a re-encoded command is not delivered identically");
    Require(!again.Next() && again.Buffered() == 0, "a re-encoded frame leaves bytes behind");
}

void CheckStream(std::string_view stream, size_t maxFrameLength) {
    const Result whole = Cut(stream, maxFrameLength, [&] { return stream.size() + 1; });
    const Result bytewise = Cut(stream, maxFrameLength, [] { return size_t(1); });

    uint32_t seed = 2166136261u;  // chunk sizes 1..64 that follow the input
    for (unsigned char c : stream) seed = (seed ^ c) * 16777619u;
    const Result varied = Cut(stream, maxFrameLength, [&] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return size_t(seed % 64 + 1);
    });

    const Result wiped = Cut(stream, maxFrameLength, [] { return size_t(7); }, true);
    Require(wiped.commands == whole.commands && wiped.buffered == whole.buffered,
            "a cutter that wipes cuts differently");
    Require(bytewise.commands == whole.commands && varied.commands == whole.commands,
            "the commands depend on where chunks end");
    Require(bytewise.buffered == whole.buffered && varied.buffered == whole.buffered,
            "the bytes left waiting depend on where chunks end");
    for (const std::string& s : whole.commands) CheckReencodes(s, maxFrameLength);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view stream(reinterpret_cast<const char*>(data), size);
    CheckStream(stream, frame::kMaxFrameLength);
    CheckStream(stream, 64);  // a small limit reaches the oversized-length path
    return 0;
}
