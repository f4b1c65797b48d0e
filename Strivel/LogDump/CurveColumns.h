#pragma once

// The curves mode: the points of the logged run curves side by side, a column
// (or a force and a distance column) per curve, at most 100 curves a file:
// <csv>, <csv less ".csv">-1.csv, -2.csv, ...

#include <string>
#include <vector>

#include "Strivel/LogDump/RunContext.h"

namespace logdump {

class CurveColumns {
public:
    static constexpr size_t kCurvesPerFile = 100;

    CurveColumns(std::string csvPath, std::string header) : m_strCsvPath(std::move(csvPath)), m_strHeader(std::move(header)) {}

    void AddDataFile(const DataFile& file, RunContext& context, ProgressSink& progress);
    // Writes what the buffer still holds; empty, or the first write error.
    std::string Finish();

    struct Curve {
        std::vector<double> values;
        int32_t label = 0;
        bool pairs = false;
    };
    // The text of one file of curves (header included), CR LF line ends.
    static std::string FileText(const std::string& header, const std::vector<Curve>& curves);

private:
    void WriteFile();

    std::string m_strCsvPath;
    std::string m_strHeader;
    std::vector<Curve> m_Curves;
    int m_nFile = 0;
    std::string m_strError;
};

}  // namespace logdump
