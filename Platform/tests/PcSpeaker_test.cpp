/*
 * Tests the speaker code without hardware: a made-up folder tree takes the place of the kernel's
 * input device list, and an ordinary file that of the device, so the events written can be read
 * back and compared. A last test covers the write filter's commit, which must report failure and
 * leave the error text alone.
 */
#include "Platform/PcSpeaker.h"

#include <linux/input.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "Platform/AtomicFile.h"
#include "Platform/WriteFilter.h"
#include "Platform/tests/PlatformTestUtil.h"

namespace {

// The name ends with a line break, as in the kernel's own files, so the search has to ignore it.
void MakeInputNode(const std::filesystem::path& root, const std::string& node, const std::string& name) {
    std::filesystem::create_directories(root / node / "device");
    std::ofstream(root / node / "device" / "name") << name << "\n";
}

TEST(PcSpeaker, IsFoundByItsDeviceName) {
    platformtest::TempFolder sys("input");
    MakeInputNode(sys.Path(), "event0", "AT Translated Set 2 keyboard");
    MakeInputNode(sys.Path(), "input5", "PC Speaker");  // the input node itself, not its event device
    EXPECT_FALSE(platform::FindPcSpeaker(sys.Path()));
    MakeInputNode(sys.Path(), "event4", "PC Speaker");
    // The result is built from the node's name; the folder searched does not appear in it.
    EXPECT_EQ(platform::FindPcSpeaker(sys.Path()), std::filesystem::path("/dev/input/event4"));
    EXPECT_FALSE(platform::FindPcSpeaker(sys / "missing"));
}

std::vector<std::pair<uint16_t, int32_t>> Tones(const std::filesystem::path& file) {
    std::string bytes;
    EXPECT_TRUE(platform::ReadWholeFile(file, bytes));
    std::vector<std::pair<uint16_t, int32_t>> tones;
    // Steps through whole events only. The bytes are copied out because a string's buffer need not
    // be aligned for input_event.
    for (size_t at = 0; at + sizeof(input_event) <= bytes.size(); at += sizeof(input_event)) {
        input_event ev;
        std::memcpy(&ev, bytes.data() + at, sizeof ev);
        EXPECT_EQ(ev.type, EV_SND);
        tones.emplace_back(ev.code, ev.value);
    }
    return tones;
}

TEST(PcSpeaker, ToneIsSwitchedOnThenOff) {
    platformtest::TempFolder folder("speaker");
    const auto device = folder / "event";
    std::ofstream(device).close();
    ASSERT_TRUE(platform::PcSpeakerUsable(device));
    ASSERT_TRUE(platform::PcSpeakerTone(device, 1000, 20));
    using Tone = std::pair<uint16_t, int32_t>;
    // The tone's value is its frequency, and 0 switches it off, so a complete beep is exactly
    // these two events.
    EXPECT_EQ(Tones(device), (std::vector<Tone>{{SND_TONE, 1000}, {SND_TONE, 0}}));

    EXPECT_FALSE(platform::PcSpeakerUsable(folder / "missing"));
    EXPECT_FALSE(platform::PcSpeakerTone(folder / "missing", 1000, 20));
}

TEST(WriteFilter, NothingIsCommittedAndTheErrorTextStays) {
    std::string error = "earlier";
    EXPECT_FALSE(platform::CommitRegistryToWriteFilter(error));
    EXPECT_EQ(error, "earlier");
}

}  // namespace
