#pragma once

// The unit's internal speaker, driven through the kernel's input device for
// it (the pcspkr driver's "PC Speaker" event device): a tone of a frequency is
// switched on, held, and switched off.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "Platform/Export.h"

namespace platform {

// The event device of the PC speaker under `inputClass` (the kernel's
// /sys/class/input), found by its device name; nullopt when the machine has none.
STRIVEL_API std::optional<std::filesystem::path> FindPcSpeaker(
    const std::filesystem::path& inputClass = "/sys/class/input");

// True when `device` can be opened for writing tones.
STRIVEL_API bool PcSpeakerUsable(const std::filesystem::path& device);

// Sounds `frequency` Hz for `durationMs` on `device` and returns when the tone
// has ended; a frequency of 0 is silence. False when the device cannot be
// opened or written.
STRIVEL_API bool PcSpeakerTone(const std::filesystem::path& device, uint32_t frequency, uint32_t durationMs);

}  // namespace platform
