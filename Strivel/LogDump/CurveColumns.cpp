#include "Strivel/LogDump/CurveColumns.h"

#include <algorithm>
#include <cstdio>

#include "Platform/AtomicFile.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Strivel/LogDump/ExportRun.h"

namespace logdump {

void CurveColumns::AddDataFile(const DataFile& file, RunContext& context, ProgressSink& progress) {
    for (size_t i = 0; i < file.Count(); ++i) {
        const std::string_view record = file.Record(i);
        if (uint8_t(record[0]) != CMD_RUN_CURVE) continue;
        const auto curve = context.Convert(record);
        if (!curve || curve->m_nChannel < 0 || curve->m_nChannel >= kChannels) continue;
        const int64_t sum = curve->GetMarkerSum();
        int64_t& last = context.lastMarkerSum[size_t(curve->m_nChannel)];
        if (sum == last) continue;  // the same curve again, logged in the next data file
        last = sum;
        m_Curves.push_back({curve->m_Points, curve->GetMarkerSum(), curve->IsFlagSet()});
        if (m_Curves.size() == kCurvesPerFile) WriteFile();
        progress.Step();
    }
}

std::string CurveColumns::FileText(const std::string& header, const std::vector<Curve>& curves) {
    std::string text;
    AppendCrLf(text, header);
    char cell[96];
    for (size_t k = 0; k < curves.size(); ++k) {
        if (k) text += ',';
        const int label = curves[k].label;
        if (curves[k].pairs) std::snprintf(cell, sizeof cell, "Curve %d Force, Curve %d Distance", label, label);
        else std::snprintf(cell, sizeof cell, "Curve %d", label);
        text += cell;
    }
    if (curves.empty()) return text;
    size_t longest = 0;
    for (const auto& c : curves) longest = std::max(longest, c.values.size());
    // The first curve decides the step and the filling of every curve of the file.
    const bool pairs = curves.front().pairs;
    const size_t step = pairs ? 2 : 1;
    for (size_t row = 0; row < longest; row += step) {
        text += "\r\n";
        for (size_t k = 0; k < curves.size(); ++k) {
            const auto& v = curves[k].values;
            if (row >= v.size()) {
                text += k == 0 ? "0" : ",0";
                if (pairs) text += ", 0";
                continue;
            }
            if (k) text += ',';
            if (curves[k].pairs) {
                if (row + 1 < v.size()) std::snprintf(cell, sizeof cell, "%.0f, %.0f", v[row], v[row + 1]);
                else std::snprintf(cell, sizeof cell, "%.0f, 0", v[row]);
            } else {
                std::snprintf(cell, sizeof cell, "%.0f", v[row]);
            }
            text += cell;
        }
    }
    return text;
}

void CurveColumns::WriteFile() {
    const std::string path =
        m_nFile == 0 ? m_strCsvPath : InsertBeforeExtension(m_strCsvPath, "-" + std::to_string(m_nFile));
    std::error_code ec;
    if (!platform::WriteFileAtomic(path, FileText(m_strHeader, m_Curves), &ec) && m_strError.empty())
        m_strError = "Cannot write " + path + ": " + ec.message();
    m_Curves.clear();
    ++m_nFile;
}

std::string CurveColumns::Finish() {
    if (!m_Curves.empty()) WriteFile();
    return m_strError;
}

}  // namespace logdump
