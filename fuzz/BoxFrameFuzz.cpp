// The acquisition box's byte stream: the frame cutter in different chunkings,
// then the 'D' and 'C' readers on every frame it finds.

#include <span>
#include <string>
#include <vector>

#include "StrivelLogic/DeviceVexum/BoxFrames.h"
#include "fuzz/FuzzCheck.h"

namespace {

// Passed to each Require in this file, so that an abort message names the target that failed.
constexpr const char* kTarget = "BoxFrameFuzz";

// Feeds the input in pieces of chunk bytes and copies each frame out, because the callback gets
// only a view. Faults are dropped here; the caller compares the frames alone. chunk must not be 0,
// or the loop would never advance.
std::vector<std::string> Cut(const uint8_t* data, size_t size, size_t chunk, size_t maxFrame) {
    FrameCutter cutter(maxFrame);
    std::vector<std::string> frames;
    for (size_t at = 0; at < size; at += chunk) {
        // The last piece is cut to what is left: 10 bytes in chunks of 7 go in as 7 and then 3.
        cutter.Feed(data + at, std::min(chunk, size - at),
                    [&](std::string_view frame) { frames.emplace_back(frame); }, [](FrameCutter::Fault) {});
        // Checked after each piece, not at the end, so growth in mid-stream is caught too. With a
        // limit of 64 and chunks of 7, at most 71 bytes may wait.
        fuzzcheck::Require(cutter.Buffered() <= maxFrame + chunk, kTarget, "the cutter holds more than a frame and a read");
    }
    return frames;
}

void ReadFrame(const std::string& frame) {
    // This comes first because the index of the last byte and the payload length below would wrap
    // on a shorter frame.
    fuzzcheck::Require(frame.size() >= DAQ_FRAME_MIN, kTarget, "a frame shorter than the smallest one");
    const auto* bytes = reinterpret_cast<const uint8_t*>(frame.data());
    fuzzcheck::Require(bytes[0] == DAQ_STX && bytes[frame.size() - 1] == DAQ_END, kTarget,
                       "a frame without its start and end bytes");
    if (bytes[1] == DAQ_CMD_DATA) {
        stDaqDataPacket packet;
        if (ReadDataPacket(bytes, frame.size(), packet) == DataPacketFault::None) {
            // The cast to size_t widens the product before it is compared. 10 instants of 3
            // channels need a samples size of at least 60.
            fuzzcheck::Require(size_t(packet.instants) * packet.adcCount * 2 <= packet.samples.size(), kTarget,
                               "a packet announces more samples than it holds");
            // Reading each announced sample lets a sanitizer see an access outside the packet.
            unsigned sum = 0;
            for (unsigned i = 0; i < packet.instants; ++i)
                for (unsigned s = 0; s < packet.adcCount; ++s) sum += packet.Sample(i, s);
            (void)sum;
        }
    } else if (bytes[1] == DAQ_CMD_CONFIG) {
        const std::span<const uint8_t> payload(bytes + DAQ_HEADER_SIZE, frame.size() - DAQ_FRAME_MIN);
        const stDaqConfigBlock block = stDaqConfigBlock::Decode(payload);
        const auto encoded = block.Encode();
        // Compares decoded blocks, not raw bytes, so a payload need not be encoded byte for byte
        // as it came.
        fuzzcheck::Require(stDaqConfigBlock::Decode(encoded) == block, kTarget, "a config block changes on a trip");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The small second limit lets short inputs reach the oversize path as well.
    for (size_t maxFrame : {DAQ_FRAME_MAX, size_t(64)}) {
        const std::vector<std::string> whole = Cut(data, size, size ? size : 1, maxFrame);
        fuzzcheck::Require(Cut(data, size, 1, maxFrame) == whole, kTarget, "frames depend on where reads end");
        fuzzcheck::Require(Cut(data, size, 7, maxFrame) == whole, kTarget, "frames depend on where reads end");
        for (const std::string& frame : whole) ReadFrame(frame);
    }
    // A 'D' reader on the raw bytes too: it must respect the length it is given.
    if (size >= DAQ_FRAME_MIN) {
        // The result is ignored: a refusal is as good as a packet here.
        stDaqDataPacket packet;
        ReadDataPacket(data, size, packet);
    }
    return 0;
}
