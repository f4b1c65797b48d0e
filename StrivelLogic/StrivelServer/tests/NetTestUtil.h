#pragma once

// Helpers of the network-service tests: remote commands as a station sends
// them, what the unit queued for endpoint B, files of a given size.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "Shared/Cmd/CmdBase.h"
#include "tests/support/Waits.h"

namespace nettest {

// Waits for a condition that another thread brings about; false only if it
// never comes (a hang guard, not a measure of speed).
inline bool WaitUntil(const std::function<bool()>& condition) { return testsupport::WaitUntil(condition); }

// A remote command as the unit receives it: serialised by the station, rebuilt as a plain command.
inline CmdPtr StationRemote(uint8_t subCode, uint8_t flags, std::string name = {}, int32_t value = 0) {
    CCmdRemote cmd(subCode, flags);
    cmd.m_strName = std::move(name);
    cmd.m_nValue = value;
    return MakeCommand(cmd.Serialize());
}

inline CmdPtr StationListen(int32_t value) { return StationRemote(100, CCmdRemote::kFlagValue, {}, value); }

// The reading of a command that the unit queued: whatever class it was made as.
inline RemoteFields Read(const CmdPtr& cmd) {
    auto f = DecodeRemote(*MakeCommand(cmd->Serialize()));
    return f ? *f : RemoteFields{};
}

// Bytes 0, 1, 2, ... of the given size, so that a misplaced piece shows.
inline std::string Pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = char(uint8_t(i * 7 + i / 251));
    return s;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace nettest
