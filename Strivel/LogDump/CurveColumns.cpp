/*
 * Collects decoded run curves in m_Curves and turns each full batch into one CSV file. AddDataFile
 * is called per data file in log order and drops repeats through the marker sums kept in the
 * shared RunContext. WriteFile renders the batch with FileText, empties it and moves to the next
 * file number. Finish must be called last: it writes the partial batch and hands back the first
 * write error.
 */
#include "Strivel/LogDump/CurveColumns.h"

#include <algorithm>

#include "Platform/AtomicFile.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Strivel/LogDump/ExportRun.h"
#include "Strivel/LogDump/NumberText.h"

namespace logdump {

void CurveColumns::AddDataFile(const DataFile& file, RunContext& context, ProgressSink& progress) {
    for (size_t i = 0; i < file.Count(); ++i) {
        const std::string_view record = file.Record(i);
        // record[0] exists because ReadDataFile stops at a length of 0, so no record is empty.
        if (uint8_t(record[0]) != CMD_RUN_CURVE) continue;
        const auto curve = context.Convert(record);
        if (!curve || curve->m_nChannel < 0 || curve->m_nChannel >= kChannels) continue;
        const int64_t sum = curve->GetMarkerSum();
        int64_t& last = context.lastMarkerSum[size_t(curve->m_nChannel)];
        if (sum == last) continue;  // the same curve again, logged in the next data file
        last = sum;
        m_Curves.push_back({curve->m_Points, curve->GetMarkerSum(), curve->IsFlagSet()});
        // Flushing here bounds the memory of a long run: 250 curves give files of 100, 100 and 50,
        // the last from Finish.
        if (m_Curves.size() == kCurvesPerFile) WriteFile();
        progress.Step();
    }
}

std::string CurveColumns::FileText(const std::string& header, const std::vector<Curve>& curves) {
    std::string text;
    size_t longest = 0, values = 0;
    for (const auto& c : curves) {
        longest = std::max(longest, c.values.size());
        values += c.values.size();
    }
    // About seven characters a cell; one allocation for most files.
    text.reserve(header.size() + 32 * curves.size() + 7 * std::max(values, longest * curves.size()) + 2 * longest);
    AppendCrLf(text, header);
    for (size_t k = 0; k < curves.size(); ++k) {
        if (k) text += ',';
        const int label = curves[k].label;
        text += "Curve ";
        AppendInt(text, label);
        if (curves[k].pairs) {
            text += " Force, Curve ";
            AppendInt(text, label);
            text += " Distance";
        }
    }
    if (curves.empty()) return text;
    // The first curve decides the step and the filling of every curve of the file.
    const bool pairs = curves.front().pairs;
    // With pairs, five values give rows 0, 2 and 4; the last has v[4] and no partner, so a 0 takes
    // its place.
    const size_t step = pairs ? 2 : 1;
    BlockText cells(text);
    for (size_t row = 0; row < longest; row += step) {
        cells.Text("\r\n");
        for (size_t k = 0; k < curves.size(); ++k) {
            const auto& v = curves[k].values;
            // A curve shorter than the longest is filled with zeros, so the columns to its right
            // keep their place.
            if (row >= v.size()) {
                cells.Text(k == 0 ? "0" : ",0");
                if (pairs) cells.Text(", 0");
                continue;
            }
            if (k) cells.Char(',');
            cells.Whole(v[row]);
            if (curves[k].pairs) {
                cells.Text(", ");
                if (row + 1 < v.size()) cells.Whole(v[row + 1]);
                else cells.Char('0');
            }
        }
    }
    cells.Flush();
    return text;
}

void CurveColumns::WriteFile() {
    const std::string path =
        m_nFile == 0 ? m_strCsvPath : InsertBeforeExtension(m_strCsvPath, "-" + std::to_string(m_nFile));
    std::error_code ec;
    // A failed file does not stop the run: the batch is still dropped and the number advanced, so
    // later files keep their names.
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
