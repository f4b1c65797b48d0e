#pragma once

// Helpers of the start-up tests: settings and record files written as the
// unit writes them, the commands a queue holds, and the modules mapped into
// this process.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Shared/Cmd/CommandQueue.h"
#include "Shared/Records/ObjConfig.h"
#include "Shared/Settings/RecordFile.h"
#include "tests/support/Waits.h"

namespace startup {

inline std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteAll(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// "key,value" lines, each ended by CR LF, in the order given.
inline std::string SettingsText(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string text;
    for (const auto& [key, value] : entries) text += key + "," + value + "\r\n";
    return text;
}

// The record as its configuration or curve file holds it.
inline std::string RecordFileOf(const std::string& record) { return strivel::FrameRecord(record); }

// Every command the queue holds now, in queue order; the queue is left empty.
inline std::vector<CmdPtr> TakeAll(CommandQueue& queue) {
    std::vector<CmdPtr> out;
    CmdPtr cmd;
    while (queue.try_dequeue(cmd)) out.push_back(cmd);
    return out;
}

// The commands of one code and channel (index byte = channel + 1).
inline std::vector<CmdPtr> OfRecord(const std::vector<CmdPtr>& cmds, uint8_t code, uint8_t channel) {
    std::vector<CmdPtr> out;
    for (const auto& c : cmds)
        if (c->Code() == code && c->m_nLength >= 1 && c->Payload()[0] == channel + 1) out.push_back(c);
    return out;
}

// Whether a module file of this name is mapped into the process.
inline bool IsMapped(const std::string& fileName) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const std::string ending = "/" + fileName;
    while (std::getline(maps, line))
        if (line.size() >= ending.size() && line.compare(line.size() - ending.size(), ending.size(), ending) == 0)
            return true;
    return false;
}

// Polls until the condition holds: a wait for another thread's progress,
// never a measure of its speed.
using testsupport::WaitUntil;

}  // namespace startup
