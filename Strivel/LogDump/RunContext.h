#pragma once

// What the writers of both modes share during one run: the set's index,
// comments and wire data, the converter, the logged records of a data file.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Shared/Contracts/ConvertCmdBase.h"
#include "Shared/Dialogs/LanguageTable.h"
#include "Strivel/LogDump/LogSetFiles.h"

namespace logdump {

// One data file read whole: records are [u32 big-endian length L][L bytes: code, data].
struct DataFile {
    std::string bytes;
    std::vector<std::pair<size_t, uint32_t>> spans;  // offset and length of each record
    bool torn = false;  // the file ends inside a record: the records before it stand

    size_t Count() const { return spans.size(); }
    std::string_view Record(size_t i) const { return std::string_view(bytes).substr(spans[i].first, spans[i].second); }
};

// False in `opened` when the file cannot be read; a torn last record ends the list and marks the file torn.
DataFile ReadDataFile(const std::filesystem::path& path, bool* opened);

class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void Step() {}
};

struct RunContext {
    const LogSetIndex* index = nullptr;
    const CLanguageTable* language = nullptr;
    bool withPoints = false;
    LogComments comments;
    std::array<WireDataReader, kChannels> wire;
    bool setHasWireData = false;
    CConvertCmdBase* converter = nullptr;
    uint8_t unitType = 0;
    // Per channel, the marker sum of its last exported run curve (-1: none yet).
    std::array<int64_t, kChannels> lastMarkerSum = [] {
        std::array<int64_t, kChannels> a{};
        a.fill(-1);
        return a;
    }();

    // The curve record of a logged curve command (code and data); null when it does not convert.
    std::shared_ptr<CObjCurveBase> Convert(std::string_view record) const;
};

}  // namespace logdump
