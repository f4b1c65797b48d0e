/*
 * Finds the speaker's event node by the names in sysfs and sounds it by writing sound events to
 * that node. PcSpeakerUsable and PcSpeakerTone each open and close the device themselves, so no
 * descriptor or other state lives between calls. A tone blocks the calling thread for its length,
 * up to ten seconds.
 */
#include "Platform/PcSpeaker.h"

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace platform {

namespace {

constexpr const char* kSpeakerName = "PC Speaker";

// The longest tone the speaker is held for: callers ask for half a second.
constexpr uint32_t kLongestToneMs = 10000;

// One event carries the frequency, and the same event with value 0 stops the tone; a short write
// counts as a failure.
bool WriteTone(int fd, uint32_t frequency) {
    input_event ev{};
    ev.type = EV_SND;
    ev.code = SND_TONE;
    ev.value = int32_t(frequency);
    return ::write(fd, &ev, sizeof ev) == ssize_t(sizeof ev);
}

}  // namespace

std::optional<std::filesystem::path> FindPcSpeaker(const std::filesystem::path& inputClass) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(inputClass, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string node = it->path().filename().string();
        // The class folder also holds entries such as input3 or mouse0; the eventN name is kept
        // because the node under /dev/input carries the same one.
        if (node.rfind("event", 0) != 0) continue;
        std::ifstream nameFile(it->path() / "device" / "name");
        std::string name;
        if (!nameFile || !std::getline(nameFile, name) || name != kSpeakerName) continue;
        return std::filesystem::path("/dev/input") / node;
    }
    return std::nullopt;
}

bool PcSpeakerUsable(const std::filesystem::path& device) {
    const int fd = ::open(device.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool PcSpeakerTone(const std::filesystem::path& device, uint32_t frequency, uint32_t durationMs) {
    const int fd = ::open(device.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = true;
    if (frequency != 0) {
        ok = WriteTone(fd, frequency);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(durationMs, kLongestToneMs)));
    }
    // The tone stays on until it is switched off; switch it off even after a failed start.
    ok = WriteTone(fd, 0) && ok;
    ::close(fd);
    return ok;
}

}  // namespace platform
