#pragma once

// The rows of the CSV files the unit exports, read back by tests: lines
// without their CR, cells without their padding, and a table of the rows
// under a column line, by one column's cell.

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// A trailing comma is one more empty cell.
inline std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, ',')) {
        const size_t a = cell.find_first_not_of(' '), b = cell.find_last_not_of(' ');
        cells.push_back(a == std::string::npos ? std::string() : cell.substr(a, b - a + 1));
    }
    if (!line.empty() && line.back() == ',') cells.emplace_back();
    return cells;
}

// Every row is kept, so a key written twice shows as two rows.
struct CsvTable {
    std::vector<std::string> columns;
    std::multimap<std::string, std::vector<std::string>> rows;
    size_t Column(const std::string& name) const {
        return size_t(std::find(columns.begin(), columns.end(), name) - columns.begin());
    }
    // The first row of `key`'s cell in `column`; "<none>" when either is missing.
    std::string Cell(const std::string& key, const std::string& column) const {
        const auto row = rows.find(key);
        const size_t c = Column(column);
        return row == rows.end() || c >= row->second.size() ? "<none>" : row->second[c];
    }
};

// The rows under the (last) column line starting with `firstColumn`, by the
// cell of the column `key`.
inline CsvTable ReadCsvTable(const std::vector<std::string>& lines, const std::string& firstColumn,
                             const std::string& key) {
    CsvTable t;
    for (const std::string& line : lines) {
        if (line.rfind(firstColumn, 0) == 0) {
            t.columns = Cells(line);
            continue;
        }
        if (t.columns.empty() || line.empty()) continue;
        auto cells = Cells(line);
        const size_t k = t.Column(key);
        if (k < cells.size()) t.rows.emplace(cells[k], std::move(cells));
    }
    return t;
}

}  // namespace testsupport
