/*
 * Turns the records of a log's data files into CSV rows, for one output file or, where the first
 * two groups name different error classes, for two. AddDataFile replays the records in file order:
 * configuration records change the scaling, analysis and class-name state, and each curve record
 * is written with the state as it stands then. A new column line goes out when the layout changes
 * between two rows of a file. ScanForTwoFiles has to run before rows are added, because it
 * replaces the list of output files. Text gathers per file, Flush hands it to the writer, and
 * Finish commits.
 */
#include "Strivel/LogDump/RecordRows.h"

#include <algorithm>
#include <ctime>
#include <initializer_list>

#include "Platform/AtomicFile.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Shared/Records/ObjConfigPartProfile.h"
#include "Strivel/LogDump/ExportRun.h"
#include "Strivel/LogDump/NumberText.h"

namespace logdump {

namespace {

// Learn curves whose sequence byte differs from this are left out of the export.
constexpr uint8_t kLearnMarkExported = 250;
// The reader's side number that selects kWireColumnsSide1 and its three tool cells; another side
// gets kWireColumnsOther and two.
constexpr int kWireSide1 = 1;

// Class texts of the comment flags: default text and language text number (0: none).
struct ClassText {
    int flag;
    const char* text;
    int number;
};
// Searched from the top by CommentValue. A flag with no entry, such as 13, gives no class text,
// and a text with number 0 is written as it stands in each language.
constexpr ClassText kClassTexts[] = {
    {1, "Good Part With Variation", 608}, {2, "Bad Part", 609},           {3, "Bad Part With Variation", 610},
    {4, "Suspect Part", 611},             {5, "Other", 612},              {6, "-1 Strand", 613},
    {7, "-2 Strands", 614},               {8, "25% High Insulation", 615}, {9, "50% High Insulation", 616},
    {10, "No Strip", 617},                {11, "Headroom", 0},            {12, "Good Called Bad", 0},
    {14, "-3 Strands", 654},
};

// Entry 0 belongs to wire flag bit 0, entry 1 to bit 1, and entry 2 is added when either bit is
// set. WireCells writes its cells by the same rule, so a column added here needs its cell there.
constexpr const char* kWireColumnsSide1[] = {
    ", LW Wire Location, LW Article Number, LW Resistance Info, LW Cross Section, LW Colour",
    ", RW Wire Location, RW Article Number, RW Resistance Info, RW Cross Section, RW Colour",
    ", UT Tool Number, UT Tool Number 2, Contact Number"};
constexpr const char* kWireColumnsOther[] = {
    ", UW Wire Location, UW Article Number, UW Resistance Info, UW Cross Section, UW Colour",
    ", LW Wire Location, LW Article Number, LW Resistance Info, LW Cross Section, LW Colour",
    ", UT Tool Number, UT Tool Number 2"};
// Must equal the number of columns in each of the first two entries above, since WireCells also
// uses it to find where the second wire and the tool fields start.
constexpr size_t kWireFieldsPerWire = 5;

// Twelve columns, filled by the loop in OnCurve over three regions with four cells each; the third
// region stands under the Peak headings here and under Z3 in kColumnsZone.
constexpr const char* kColumnsZonePeak =
    ", Z1 - Upper Tolerance, Z1 - Lower Tolerance, Z1 - Upper Result, Z1 - Lower Result, Z2 - Upper Tolerance, "
    "Z2 - Lower Tolerance, Z2 - Upper Result, Z2 - Lower Result, Peak - Upper Tolerance, Peak - Lower Tolerance, "
    "Peak - Upper, Peak - Lower";
constexpr const char* kColumnsZone =
    ", Z1 - Upper Tolerance, Z1 - Lower Tolerance, Z1 - Upper Result, Z1 - Lower Result, Z2 - Upper Tolerance, "
    "Z2 - Lower Tolerance, Z2 - Upper Result, Z2 - Lower Result, Z3 - Upper Tolerance, Z3 - Lower Tolerance,  "
    "Z3 - Upper Result, Z3 - Lower Result";
constexpr const char* kColumnsThreshold = ", Upper Threshold, Lower Threshold";
// 23 columns, in the order in which OnCurve writes the signature cells without points. The double
// space before R3 is part of the output text.
constexpr const char* kColumnsSignature =
    ", CDA-L, result, %e region 1, %e region 2, %e region 3, comp r1L, comp r2L, comp r3L, VR1, VR2, VR3, "
    "Curve Mismatch, CM %e region 1, CM %e region 2, CM %e region 3, Sigma, Sigma Limit, R1 - Upper Result, "
    "R1 - Lower Result, R2 - Upper Result, R2 - Lower Result,  R3 - Upper Result, R3 - Lower Result";
// 30 columns: VR4, VR_0, the four VRLoc and VR_100 come on top of the 23 used without points.
// Learn rows fill this layout too.
constexpr const char* kColumnsSignatureWithPoints =
    ", CDA-L, result, %e region 1, %e region 2, %e region 3, comp r1L, comp r2L, comp r3L, VR1, VR2, VR3, VR4, "
    "VR_0, VRLoc1, VRLoc2, VRLoc3, VRLoc4, VR_100, CMM Enabled, CM %e region 1, CM %e region 2, CM %e region 3, "
    "Sigma, Sigma Limit, R1 - Upper Result, R1 - Lower Result, R2 - Upper Result, R2 - Lower Result,  "
    "R3 - Upper Result, R3 - Lower Result";

// Guards the per-channel arrays; IndexOf gives -1 for an empty record or a first byte of 0, and
// that fails here.
bool IsChannel(int c) { return c >= 0 && c < kChannels; }

// The channel (or group) of a record: its first data byte less one.
int IndexOf(std::string_view data) { return data.empty() ? -1 : int(uint8_t(data[0])) - 1; }

// The body of a record after its two header bytes (index + 1, size).
template <class Record>
bool ReadBody(Record& record, std::string_view data) {
    // Without this check the size less two would wrap around to a huge unsigned length.
    if (data.size() < 2) return false;
    return record.Deserialize(reinterpret_cast<const uint8_t*>(data.data()) + 2, uint32_t(data.size() - 2));
}

// Counts separators, not the texts between them. That is right for the class-name lists, where
// each name brings its own leading ", ": ", Terminal, Seal" gives 2 and an empty list 0.
size_t CountItems(const std::string& list) {
    size_t n = 0;
    for (size_t at = list.find(", "); at != std::string::npos; at = list.find(", ", at + 2)) ++n;
    return n;
}

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty: it would match at each place and the loop would not
// end.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Calendar values as they are written out: the full year and months from 1, not the offsets of
// std::tm.
struct When {
    int year, month, day, hour, minute, second;
};
// `local` uses the time zone of the running process, so the same log can give other times on
// another machine; otherwise the time is UTC.
When TimeOf(int64_t stamp, bool local) {
    const std::time_t t = std::time_t(stamp);
    std::tm c{};
    if (local) localtime_r(&t, &c);
    else gmtime_r(&t, &c);
    return {c.tm_year + 1900, c.tm_mon + 1, c.tm_mday, c.tm_hour, c.tm_min, c.tm_sec};
}

// Two-digit fields ("%.2d") joined by `separator`.
void AppendDate(std::string& out, std::initializer_list<int> fields, char separator) {
    bool first = true;
    for (int v : fields) {
        if (!first) out += separator;
        first = false;
        // Only 0 to 9 get a leading zero, so the year goes through the same loop: 2024, 3, 7 with
        // '/' gives "2024/03/07".
        if (v >= 0 && v < 10) out += '0';
        AppendInt(out, v);
    }
}

// These unit types take the threshold layout whatever their analysis record holds.
bool IsThresholdUnit(uint8_t unitType) { return unitType == 11 || unitType == 12; }

}  // namespace

// Starts with a single output file; ScanForTwoFiles may replace it. The unit name from the index
// serves as machine ID until a device record brings another.
RecordRows::RecordRows(const std::string& csvPath, const std::string& header, RunContext& context)
    : m_Context(context), m_strHeader(header), m_strCsvPath(csvPath), m_strMachineId(context.index->unitName) {
    m_Files.emplace_back(csvPath);
    ResetForDataFile();
}

// Each enabled component adds ", " and its name, so the result can be put straight into a column
// line and counted with CountItems. A kind without a case adds no column, and a record that cannot
// be read gives an empty list.
std::string RecordRows::ErrorClassNames(std::string_view data) {
    CObjConfigPartProfileOptions options;
    if (!ReadBody(options, data)) return {};
    std::string names;
    for (size_t i = 0; i < CObjConfigPartProfileOptions::kTexts; ++i) {
        if (!(options.m_Block.enableBits & (1u << i))) continue;
        switch (options.m_Block.componentKind[i]) {
        case 1: names += ", Terminal"; break;
        case 2: names += ", Seal"; break;
        case 3: names += ", Wire"; break;
        case 4: names += ", Die"; break;
        case 100: names += ", " + options.m_strText[i]; break;
        case 200: names += ", Other"; break;
        default: break;
        }
    }
    return names;
}

// Looks ahead through a data file without writing rows. The names go into m_ScanClassNames, apart
// from m_GroupClassNames, so that the later replay still sees its own changes. They are not reset
// here, so a difference may also show between groups read from separate data files.
bool RecordRows::ScanForTwoFiles(const DataFile& file) {
    for (size_t i = 0; i < file.Count(); ++i) {
        const std::string_view record = file.Record(i);
        if (uint8_t(record[0]) != CMD_PART_PROFILE_OPTIONS) continue;
        const int group = IndexOf(record.substr(1));
        if (group < 0 || group >= int(m_ScanClassNames.size())) continue;
        m_ScanClassNames[size_t(group)] = ErrorClassNames(record.substr(1));
        // Both groups need names before they are compared: a log with options for one group alone
        // stays in one file.
        if (!m_ScanClassNames[0].empty() && !m_ScanClassNames[1].empty() && m_ScanClassNames[0] != m_ScanClassNames[1]) {
            // Drops the files together with their gathered text, which is why this must come
            // before the first row.
            m_Files.clear();
            m_Files.emplace_back(InsertBeforeExtension(m_strCsvPath, "-CH1"));
            m_Files.emplace_back(InsertBeforeExtension(m_strCsvPath, "-CH2"));
            return true;
        }
    }
    return false;
}

// Neutral scaling (1, 1, 0) leaves values as stored until a display record is read. Machine ID,
// class names, record numbers and m_CurrentAnalysis are kept on purpose of the next data file:
// EffectiveType falls back on that last analysis.
void RecordRows::ResetForDataFile() {
    m_nAnalysisType.fill(kNoAnalysis);
    m_dScale.fill(1.0);
    m_dGain.fill(1.0);
    m_dOffset.fill(0.0);
    m_strClassValues.clear();
    m_dLearnPeak = 0;
}

// The order of the records matters: a configuration record applies to the curves after it, not to
// those before.
void RecordRows::AddDataFile(const DataFile& file, ProgressSink& progress) {
    ResetForDataFile();
    for (size_t i = 0; i < file.Count(); ++i) {
        const std::string_view record = file.Record(i);
        const std::string_view data = record.substr(1);
        switch (uint8_t(record[0])) {
        case CMD_CONFIG_DEVICE: {
            CObjConfigDevice device;
            // A device record that cannot be read leaves the previous machine ID in place.
            if (ReadBody(device, data)) m_strMachineId = device.GetString(1);
            break;
        }
        case CMD_CONFIG_POST_ANALYSIS: OnPostAnalysis(data); break;
        case CMD_CONFIG_GUI: OnDisplay(data); break;
        case CMD_PART_PROFILE_OPTIONS: OnPartProfileOptions(data); break;
        case CMD_PART_PROFILE_DATA: OnPartProfileData(data); break;
        case CMD_LEARN_CURVE:
            // The layout without points has no learn rows, and the learn peak is used in rows with
            // points alone, so the record can be passed over unconverted.
            if (m_Context.withPoints) OnCurve(record, true, progress);
            break;
        case CMD_RUN_CURVE: OnCurve(record, false, progress); break;
        default: break;
        }
    }
}

// Sets the row layout of one channel. The unit type is tested first, then value 20 of the
// analysis: above 0 it means signature columns, otherwise zone columns. A record that cannot be
// read changes nothing.
void RecordRows::OnPostAnalysis(std::string_view data) {
    const int c = IndexOf(data);
    if (!IsChannel(c)) return;
    CObjConfigPostAnalysis analysis(c, m_Context.unitType);
    if (!ReadBody(analysis, data)) return;
    const bool peakThird = analysis.m_Block.method[2] == 1;
    if (IsThresholdUnit(m_Context.unitType)) m_nAnalysisType[size_t(c)] = kThreshold;
    else if (analysis.GetShort(20) > 0) m_nAnalysisType[size_t(c)] = peakThird ? kSignaturePeak : kSignature;
    else m_nAnalysisType[size_t(c)] = peakThird ? kZonePeak : kZone;
    // One analysis for all channels, the last one read: the signature cells of each row take their
    // values from it.
    m_CurrentAnalysis = analysis;
}

// Channels 0 to 2 also take gain and offset from the record; the others stay at gain 1 and offset
// 0.
void RecordRows::OnDisplay(std::string_view data) {
    const int c = IndexOf(data);
    if (!IsChannel(c)) return;
    CObjConfigGUI gui(c);
    if (!ReadBody(gui, data)) return;
    m_dScale[size_t(c)] = gui.GetDouble(3);
    if (c <= 2) {
        const double gain = gui.GetDouble(10);
        // A gain of 0 would turn each value of the channel into the bare offset, so it counts as
        // 1.
        m_dGain[size_t(c)] = gain == 0.0 ? 1.0 : gain;
        m_dOffset[size_t(c)] = gui.GetDouble(11);
    }
}

void RecordRows::OnPartProfileOptions(std::string_view data) {
    const int g = IndexOf(data);
    if (g < 0 || g >= int(m_GroupClassNames.size())) return;
    std::string names = ErrorClassNames(data);
    // Unchanged names must not set classChanged, or each repeated options record would bring
    // another column line.
    if (names == m_GroupClassNames[size_t(g)]) return;
    m_GroupClassNames[size_t(g)] = std::move(names);
    // With a single output file a change in group 1 has no file of its own and brings no new
    // column line.
    if (size_t(g) < m_Files.size()) m_Files[size_t(g)].classChanged = true;
}

// Replaces the values of the previous record. Empty texts are dropped, so the rest move up: "A1",
// "", "B2" becomes "A1, B2", which ClassCells splits again at ", ".
void RecordRows::OnPartProfileData(std::string_view data) {
    CObjConfigPartProfileData profile(IndexOf(data));
    if (!ReadBody(profile, data)) return;
    m_strClassValues.clear();
    for (const auto& text : profile.m_strText) {
        if (text.empty()) continue;
        if (!m_strClassValues.empty()) m_strClassValues += ", ";
        m_strClassValues += text;
    }
}

// The rows' layout follows the column line: the type of the file's channel,
// or, before any analysis record of the data file, the last analysis read.
int RecordRows::EffectiveType(int channel) const {
    const int type = m_nAnalysisType[size_t(channel)];
    if (type != kNoAnalysis) return type;
    // No analysis for this channel yet: the unit type decides first, then the last analysis read,
    // and with none at all the zone layout is used. The result is therefore never kNoAnalysis.
    if (IsThresholdUnit(m_Context.unitType)) return kThreshold;
    if (m_CurrentAnalysis && m_CurrentAnalysis->GetShort(20) > 0) return kSignature;
    return kZone;
}

// Keeps the order of operations of AppendScaledPoints, so peak cells and curve points round alike.
// A value of 200 with scale 0.5, gain 2 and offset 3 gives 203.
double RecordRows::Scaled(int c, double value) const {
    return value * m_dScale[size_t(c)] * m_dGain[size_t(c)] + m_dOffset[size_t(c)];
}

// Find moves the channel's reader forward, so this is called once per exported run curve, in file
// order, and after repeated curves have been dropped.
RecordRows::Wire RecordRows::WireFor(int channel, int32_t curveNumber) {
    Wire wire;
    if (!m_Context.setHasWireData) {
        wire.flags = WireDataReader::kNoLine;
        return wire;
    }
    WireDataReader& reader = m_Context.wire[size_t(channel)];
    wire.side = reader.Side();
    const auto match = reader.Find(curveNumber);
    wire.flags = match.flags;
    wire.fields = match.fields;
    return wire;
}

// Builds the headings for the cells OnCurve writes; a column added or moved here needs the same
// change there, in the run rows and in the learn rows. The line starts with its line feed, as the
// rows do, and classNames already begins with ", ".
std::string RecordRows::ColumnLine(int type, const Wire& wire, const std::string& classNames) const {
    const bool points = m_Context.withPoints;
    std::string line = points ? "\nRecID,Machine ID" : "\nMachine ID";
    if (wire.flags != WireDataReader::kNoLine) {
        const auto& names = wire.side == kWireSide1 ? kWireColumnsSide1 : kWireColumnsOther;
        if (wire.flags & 1) line += names[0];
        if (wire.flags & 2) line += names[1];
        if (wire.flags & 3) line += names[2];
    }
    line += points ? ", Date (yyyy/mm/dd hh:mm:ss), Comment" : ", Date, Comment";
    line += classNames;
    line += ", Part profile";
    if (type != kThreshold) line += ", Error Class";
    line += points ? ", Channel, TotalPass, TotalFail, PassFail" : ", Channel, Counter, Pass / Fail";
    switch (type) {
    case kZonePeak: line += kColumnsZonePeak; break;
    case kZone: line += kColumnsZone; break;
    case kThreshold: line += kColumnsThreshold; break;
    // Signature rows carry the signature values under both signature types.
    default: line += points ? kColumnsSignatureWithPoints : kColumnsSignature; break;
    }
    line += ", Peak Force";
    if (points) line += ", PeakTarget, Mode, Align Idx, Curve Points";
    return line;
}

// As many cells as the column line has wire columns: the first wire's five
// fields, the second wire's five, then the tool fields.
std::string RecordRows::WireCells(const Wire& wire) const {
    // Must agree with the conditions in ColumnLine, or the cells after the wire part would shift
    // against their headings.
    if (wire.flags == WireDataReader::kNoLine || !(wire.flags & 3)) return {};
    // A wire text with too few fields gives empty cells, which keeps the number of cells equal to
    // the number of columns.
    auto field = [&](size_t i) { return i < wire.fields.size() ? wire.fields[i] : std::string(); };
    std::string cells;
    if (wire.flags & 1)
        for (size_t i = 0; i < kWireFieldsPerWire; ++i) cells += ", " + field(i);
    if (wire.flags & 2)
        for (size_t i = kWireFieldsPerWire; i < 2 * kWireFieldsPerWire; ++i) cells += ", " + field(i);
    const size_t tools = wire.side == kWireSide1 ? 3 : 2;
    // The tool fields start at index 10 even when one wire is used. Flags 1 on side 1 give fields
    // 0 to 4 and 10 to 12: eight cells for five wire and three tool columns.
    for (size_t i = 0; i < tools; ++i) cells += ", " + field(2 * kWireFieldsPerWire + i);
    return cells;
}

// One cell per error-class column of the file, from the part profile's texts.
std::string RecordRows::ClassCells(size_t file) const {
    // The file's class names set the number of cells: missing values become empty cells and
    // surplus ones are dropped. Names ", Terminal, Seal" with the value "A1" give ", A1, ".
    const size_t columns = CountItems(m_GroupClassNames[file]);
    std::string cells;
    std::string_view values = m_strClassValues;
    for (size_t i = 0; i < columns; ++i) {
        const size_t end = values.find(", ");
        cells += ", ";
        cells += values.substr(0, end);
        // npos needs its own case, since npos + 2 wraps around to 1 and would take up the last
        // value again.
        values = end == std::string_view::npos ? std::string_view() : values.substr(end + 2);
    }
    return cells;
}

// Joins the class text of the curve's flag and its free text. Flag 2 with the text "bent" gives
// "Bad Part&newline&bent" in the default wording; the closing replacement keeps CR LF pairs from
// breaking the row. Without flag and text the cell is empty.
std::string RecordRows::CommentValue(int channel, int32_t curveNumber) const {
    std::string value;
    const auto& flags = m_Context.comments.flags[size_t(channel)];
    if (auto f = flags.find(curveNumber); f != flags.end()) {
        for (const ClassText& t : kClassTexts) {
            if (t.flag != f->second) continue;
            value = t.number ? LanguageText(m_Context.language, t.number, t.text) : t.text;
            break;
        }
    }
    const auto& texts = m_Context.comments.texts[size_t(channel)];
    if (auto t = texts.find(curveNumber); t != texts.end()) {
        if (!value.empty()) value += "\r\n";
        value += t->second;
    }
    return ReplaceAll(std::move(value), "\r\n", "&newline&");
}

namespace {

// A curve record up to its points: the rows without points need no more.
std::string_view WithoutPoints(std::string_view record) {
    // The byte with the part name's length is at 3 + 115 = 118 in the record. A record that ends
    // before it is handed on whole.
    constexpr size_t kHeader = 3, kNameLengthAt = kHeader + 115;
    if (record.size() <= kNameLengthAt) return record;
    return record.substr(0, std::min(record.size(), kHeader + CObjCurveBase::kBlockSize + uint8_t(record[kNameLengthAt])));
}

}  // namespace

// Writes one row: drop what is not exported, pick the output file, write a column line if the
// layout changed, then build the cells in column order. The cell count has to match ColumnLine for
// each type, with and without points.
void RecordRows::OnCurve(std::string_view record, bool learn, ProgressSink& progress) {
    const auto curve = m_Context.Convert(m_Context.withPoints ? record : WithoutPoints(record));
    if (!curve || !IsChannel(curve->m_nChannel)) return;
    const int c = curve->m_nChannel;
    const stCurveResultBlock& b = curve->m_Block;
    if (learn) {
        if (b.sequence != kLearnMarkExported) return;
    } else {
        // The last sum is kept per channel in the context, which ResetForDataFile leaves alone, so
        // a curve repeated at the start of the next data file is dropped too. Only direct repeats
        // within a channel are caught.
        const int64_t sum = curve->GetMarkerSum();
        if (sum == m_Context.lastMarkerSum[size_t(c)]) return;  // the same curve again
        m_Context.lastMarkerSum[size_t(c)] = sum;
    }
    const int32_t format = m_Context.index->formatVersion;
    // Stamps of formats below 4 are shown in local time, those from 4 on in UTC.
    const When when = TimeOf(b.timeStamp, format < 4);
    // The key for both the wire line and the comment: the marker sum before format 3, the stored
    // channel value from 3 on.
    const int32_t curveNumber = format < 3 ? curve->GetMarkerSum() : int32_t(b.channelValue);

    // With two files channel 1 goes to the second one and each other channel to the first.
    const size_t f = (m_Files.size() == 2 && c == 1) ? 1 : 0;
    OutFile& out = m_Files[f];
    // A learn curve must not call WireFor, which would move the reader on past lines that belong
    // to run curves.
    const Wire wire = learn ? Wire{m_Context.setHasWireData ? 0 : WireDataReader::kNoLine, 0, {}}
                            : WireFor(c, curveNumber);
    // Asked with the file's index, not the curve's channel: all rows of a file follow one layout,
    // even where several channels share it.
    const int type = EffectiveType(int(f));
    // storedType starts as kNoAnalysis, so the first row of a file brings its column line. After
    // that a change of type, wire flags or class names brings a new one.
    if (out.storedType == kNoAnalysis || out.storedType != type || out.storedFlags != wire.flags || out.classChanged) {
        AppendCrLf(out.text, ColumnLine(type, wire, m_GroupClassNames[f]));
        out.storedType = type;
        out.storedFlags = wire.flags;
        out.classChanged = false;
    }

    const bool points = m_Context.withPoints;
    std::string row;
    row.reserve(256 + (points ? 8 * curve->m_Points.size() : 0));
    row += '\n';
    if (points) {
        // One counter for both output files, so with two files the numbers in each can have gaps.
        AppendInt(row, m_nRecordId++);
        row += ',';
    }
    row += m_strMachineId.empty() ? std::string("1") : m_strMachineId;
    row += WireCells(wire);
    // ", " and a number: the row's cells as "%d", "%u" or "%.Nf" write them.
    auto num = [&row](double v, int decimals) {
        row += ", ";
        AppendFixed(row, v, decimals);
    };
    auto integer = [&row](auto v) {
        row += ", ";
        AppendInt(row, v);
    };
    auto text = [&row](std::string_view t) {
        row += ", ";
        row += t;
    };
    const double peak = Scaled(c, double(b.peak));
    const uint8_t errorClass = b.reserved[0];
    // Stored values are in tenths: 127 is 12.7 through `tenth` and 12 through `whole`, which cuts
    // off the rest.
    auto tenth = [](uint16_t v) { return v / 10.0; };
    auto whole = [](int v) { return v / 10; };

    row += ", ";
    if (points) {
        AppendDate(row, {when.year, when.month, when.day}, '/');
        row += ' ';
        AppendDate(row, {when.hour, when.minute, when.second}, ':');
    } else {
        AppendDate(row, {when.hour, when.minute, when.second}, ':');
        row += ' ';
        AppendDate(row, {when.day, when.month}, '/');
        row += '/';
        AppendInt(row, when.year);
    }
    // Reached with points alone, as AddDataFile skips learn curves otherwise. The zeros keep the
    // later cells under their headings.
    if (learn) {
        // A learn row holds its date, channel, VR locations, peak and align index.
        row += ", 0" + ClassCells(f) + ", 0";
        if (type != kThreshold) row += ", 0";
        integer(c + 1);
        row += ", 0, 0, 0";
        if (type == kThreshold) {
            row += ", 0, 0";
        } else if (type == kZone || type == kZonePeak) {
            row += ", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0";
        } else {
            row += ", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0";
            integer(b.regionFirst[0]);
            for (int r = 0; r < 3; ++r) integer(b.regionLast[r]);
            row += ", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0";
        }
        num(peak, 1);
        num(peak, 1);
        row += ", 1";
        integer(curve->m_nStartIndex);
        // Kept unscaled: the run rows that follow scale it for PeakTarget with their own channel's
        // factors at that time.
        m_dLearnPeak = double(b.peak);
    } else {
        row += ", " + CommentValue(c, curveNumber) + ClassCells(f);
        text(b.partNameLength ? curve->PartName() : std::string());
        const char* passFail = points ? (curve->IsPass() ? "0" : "1")
                                      : (curve->IsPass() ? "Pass" : curve->HasStatus(16) ? "Fail-CM" : "Fail");
        // Zone rows leave the Error Class cell empty and signature rows put the number there; the
        // threshold layout has no such column.
        if (type == kZone || type == kZonePeak) row += ", ";
        else if (type != kThreshold) integer(unsigned(errorClass));
        integer(c + 1);
        // With points the two markers have a column each; without, their sum stands under Counter,
        // so 40 and 2 give 42.
        if (points) {
            integer(curve->GetMarker1());
            integer(curve->GetMarker2());
        } else {
            integer(curve->GetMarker1() + curve->GetMarker2());
        }
        text(passFail);

        if (type == kThreshold) {
            num(b.upperLimit[0] * m_dScale[size_t(c)], 2);
            num(b.lowerLimit[0] * m_dScale[size_t(c)], 2);
        } else if (type == kZone || type == kZonePeak) {
            for (int r = 0; r < 3; ++r) {
                num(tenth(b.upperLimit[r]), 1);
                num(tenth(b.lowerLimit[r]), 1);
                num(tenth(b.positive[r]), 1);
                num(tenth(b.negative[r]), 1);
            }
        } else {
            // A signature type comes from an analysis that was read, and m_CurrentAnalysis is set
            // along with it; the default object just covers an empty optional.
            const CObjConfigPostAnalysis analysis = m_CurrentAnalysis.value_or(CObjConfigPostAnalysis(c));
            const stPostAnalysisBlock& a = analysis.m_Block;
            const bool mismatch = (a.mismatchFlags & 1) != 0;
            // The sigma switch and limit as the analysis record holds them, as the weekly result log
            // gives them: bit 0 of the flags, and the limit in tenths whether the switch is on or off.
            const bool sigma = (a.dynFlags & 1) != 0;
            const double sigmaLimit = tenth(a.dynSigmaFactor);
            auto s = [&](uint8_t id) { return uint16_t(analysis.GetShort(id)); };
            // The VR limits as the weekly result log gives them: the record's words at 28, 34, 36 and 38.
            const uint16_t vr[4] = {a.regionFrom[0], a.regionTo[0], a.regionTo[1], a.regionTo[2]};
            num(tenth(s(20)), 2);
            num(curve->GetCdaL(), 2);
            if (points) {
                // With points these cells are whole numbers and without points they have one
                // decimal: a stored 125 reads 12 here and 12.5 below.
                for (uint8_t id : {30, 31, 32}) integer(whole(s(id)));
                for (uint8_t id : {33, 34, 35}) integer(unsigned(s(id)));
                for (uint16_t v : vr) integer(whole(v));
                // This 0 fills VR_0 and the one after the locations fills VR_100.
                row += ", 0";
                integer(b.regionFirst[0]);
                for (int r = 0; r < 3; ++r) integer(b.regionLast[r]);
                row += ", 0";
                text(mismatch ? "1" : "0");
                for (uint16_t w : a.mismatchWeight) integer(whole(w));
                text(sigma ? "1" : "0");
            } else {
                for (uint8_t id : {30, 31, 32}) num(tenth(s(id)), 1);
                for (uint8_t id : {33, 34, 35}) integer(unsigned(s(id)));
                for (int i = 0; i < 3; ++i) num(tenth(vr[i]), 1);
                text(mismatch ? "Enabled" : "Disabled");
                for (uint16_t w : a.mismatchWeight) num(tenth(w), 1);
                text(sigma ? "Enabled" : "Disabled");
            }
            num(sigmaLimit, 1);
            for (int r = 0; r < 3; ++r) {
                num(tenth(b.positive[r]), 1);
                num(tenth(b.negative[r]), 1);
            }
        }
        num(peak, type == kThreshold ? 2 : 1);
        if (points) {
            // Before a learn curve of this data file was exported the learn peak is 0, and the
            // cell shows the channel's offset.
            num(Scaled(c, m_dLearnPeak), 1);
            row += ", 0";
            integer(curve->m_nStartIndex);
        }
    }
    // Has to come before the points, which continue this row behind its Align Idx cell.
    AppendCrLf(out.text, row);
    // The points hold no line feed: they go straight into the file's text.
    if (points)
        AppendScaledPoints(out.text, curve->m_Points.data(), curve->m_Points.size(), m_dScale[size_t(c)],
                           m_dGain[size_t(c)], m_dOffset[size_t(c)]);
    // Keeps memory bounded on long exports; the rest is written by Finish.
    if (out.text.Size() >= kFlushBytes) Flush(out);
    progress.Step();
}

// The first error of a file sticks: later text is thrown away, so the run can go on without the
// buffer growing, and Finish reports the error.
void RecordRows::Flush(OutFile& file) {
    if (!file.error.empty()) {
        file.text.Clear();
        return;
    }
    std::error_code ec;
    // The file is opened on its first flush and gets the header before any row. As Finish flushes
    // too, an export without rows still gives a file with its header.
    if (!file.writer) {
        file.writer = std::make_shared<platform::AtomicFileWriter>();
        std::string header;
        AppendCrLf(header, m_strHeader);
        if (!file.writer->Open(file.path, &ec) || !file.writer->Append(header, &ec))
            file.error = "Cannot write " + file.path + ": " + ec.message();
    }
    if (file.error.empty() && !file.writer->Append(file.text.View(), &ec))
        file.error = "Cannot write " + file.path + ": " + ec.message();
    file.text.Clear();
}

// To be called after the last data file. Flush has either created the writer or set an error, so
// the writer exists where Commit is reached. A failure in one file does not keep the other from
// being committed, and the first error is returned, empty on success.
std::string RecordRows::Finish() {
    std::string error;
    for (OutFile& file : m_Files) {
        Flush(file);
        std::error_code ec;
        if (file.error.empty() && !file.writer->Commit(&ec)) file.error = "Cannot write " + file.path + ": " + ec.message();
        if (error.empty()) error = file.error;
    }
    return error;
}

}  // namespace logdump
