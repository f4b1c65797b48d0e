// The texts of the quality-system link: the command log line of a record and
// the curve text of a curve information record.

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <vector>

#include "Shared/Records/ObjConfigGUI.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Shared/Records/ObjCurveVZK.h"
#include "Strivel/Strivel/Document/HPXLink.h"

namespace {

// The printf attribute makes the compiler check the arguments against the format text at each
// call.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text would need, not what it wrote: a 600-character
    // result is cut to the 511 that fit before the terminator. A negative return gives an empty
    // text.
    return n < 0 ? std::string() : std::string(buffer, std::min<size_t>(size_t(n), sizeof buffer - 1));
}

// Reading past the end gives 0, so the formatters below accept a record of any length without
// checking it first.
uint8_t Byte(const std::string& r, size_t i) { return i < r.size() ? uint8_t(r[i]) : 0; }
int32_t Int(const std::string& r, size_t i) {
    // Each byte is widened as unsigned before shifting, so a byte of 0x80 or more cannot spread
    // its sign into the others. Bytes 2C 01 00 00 give 300.
    return int32_t(uint32_t(Byte(r, i)) | uint32_t(Byte(r, i + 1)) << 8 | uint32_t(Byte(r, i + 2)) << 16 |
                   uint32_t(Byte(r, i + 3)) << 24);
}

// A code without an entry yields an empty caption. The two lock codes have none here because
// ReceivedText writes their whole text itself.
const char* Caption(uint8_t code) {
    switch (code) {
    case HPX_BLANK: return "Blank message";
    case HPX_CONNECTED: return "HPX Connected";
    case HPX_SET_MODE: return "Set HPX mode";
    case HPX_SET_BOUNDS: return "Set bounds";
    case HPX_SET_FULL_SCREEN: return "Set full screen";
    case HPX_SET_VISIBLE: return "Set Visible";
    case HPX_PROCESS_DATA: return "Process data - ";
    case HPX_LEARN_ALL: return "Learn all";
    case HPX_CLEAR_COUNTERS: return "Clear counters";
    case HPX_REQUEST_COUNTERS: return "Request counters";
    case HPX_LOAD_PART: return "Load part";
    case HPX_REQUEST_CURVE_INFO: return "Request curve info";
    case HPX_REQUEST_STATUS: return "Request status";
    case HPX_LOAD_PART_SETTINGS: return "Load part settings";
    case HPX_LOAD_PART_IO: return "Load part IO";
    case HPX_LEARN: return "Learn";
    case HPX_SET_CHANNEL_CONFIG: return "Set channel config";
    case HPX_SET_PEAK_TOLERANCE: return "Set peak tolerance";
    case HPX_SET_OVERALL_TOLERANCE: return "Set overall tolerance";
    case HPX_SET_OUTPUT: return "Set output";
    case HPX_SET_COUNTERS: return "Set counters";
    case HPX_SET_STATUS: return "Set status";
    case HPX_SET_REFERENCE: return "Set reference";
    case HPX_SET_SETUP_CYCLES: return "Set setup cycles";
    case HPX_OPTIONS: return "KRM Options";
    case HPX_WIRE_TOOL_INFO: return "Wire tool info";
    case HPX_WIRE_TOOL_INFO_2: return "Wire tool info 2";
    case HPX_BAD_CHECKSUM: return "Bad checksum";
    default: return "";
    }
}

std::string ReceivedText(const std::string& r) {
    const uint8_t code = Byte(r, 0);
    std::string out = std::string("R ") + Caption(code);
    const uint8_t b1 = Byte(r, 1), b2 = Byte(r, 2);
    const int32_t d4 = Int(r, 4), d8 = Int(r, 8);
    switch (code) {
    case HPX_SET_BOUNDS:
        // Four integers follow at bytes 4, 8, 12 and 16, which fills a 20-byte record exactly.
        out += Format(" X-%d Y-%d W-%d H-%d", d4, d8, Int(r, 12), Int(r, 16));
        break;
    case HPX_SET_VISIBLE:
        out += b2 ? " Show" : " Hide";
        break;
    case HPX_PROCESS_DATA:
        // Channels count from 0 in the record and from 1 in the log: byte 1 = 0 is shown as
        // "Channel 1".
        out += Format(" Channel %d ", b1 + 1) + (b2 ? "Enable" : "Disable");
        break;
    case HPX_CLEAR_COUNTERS:
        out += Format(" Channel %d", b1 + 1);
        break;
    case HPX_LEARN:
        out += Format(" Channel %d ", b1 + 1);
        // The learn kind is the integer at byte 4; a value other than 0, 1 or 2 leaves the line
        // ending after the channel number.
        if (d4 == 0) out += "Default";
        else if (d4 == 1) out += "Auto";
        else if (d4 == 2) out += "Manual";
        break;
    case HPX_LOCK:
        if (b1 < 2 && d4 < 2 && d8 < 2)
            out += std::string(d8 ? "Unlocked" : "Locked") + Format(" Channel %d", d4 + 1);
        else
            out += "Lock invalid parameters";
        break;
    case HPX_LOCK_CHANNEL:
        // This code carries channel and state in bytes 1 and 2, while HPX_LOCK takes them from the
        // integers at bytes 4 and 8. In both, a nonzero state means unlocked.
        out += std::string(b2 ? "Unlocked" : "Locked") + Format(" Channel %d", b1 + 1);
        break;
    default:
        break;
    }
    return out;
}

// The record split at its commas; the last field runs to the record's end.
std::vector<std::string> CommaFields(const std::string& r) {
    // Empty fields are kept, so positions stay fixed: "a,,b" gives three fields, and an empty text
    // gives one empty field.
    std::vector<std::string> fields;
    size_t from = 0;
    for (;;) {
        const size_t comma = r.find(',', from);
        if (comma == std::string::npos) {
            fields.push_back(r.substr(from));
            return fields;
        }
        fields.push_back(r.substr(from, comma - from));
        from = comma + 1;
    }
}

// Only the two curve codes get details; another sent record is logged as a bare "S ".
std::string SentText(const std::string& r) {
    std::string out = "S ";
    const uint8_t code = Byte(r, 0), b1 = Byte(r, 1);
    if (code == HPX_NEW_CURVE_INFO) {
        out += "NewCurveInfo" + Format(" - Chan %d", b1 + 1);
    } else if (code == HPX_CURVE_SUMMARY) {
        // Fields of the text itself: the zero padding after it is no part of any field.
        const std::string text = r.substr(0, r.find('\0', 2));
        // The search for the padding starts at byte 2 because byte 1, the channel, is itself 0 for
        // the first channel. Code and channel stay glued to field 0, the time stamp, which is not
        // shown.
        const auto f = CommaFields(text);
        // A text with too few fields, such as "No Run Curve", shows empty values instead of
        // reading past the vector.
        auto field = [&](size_t i) { return i < f.size() ? f[i] : std::string(); };
        std::string rest;
        // Everything from field 13 on is joined again with its commas; for a summary made by
        // HPXCurveText that is "Run" or "Learn".
        for (size_t i = 13; i < f.size(); ++i) rest += (i > 13 ? "," : "") + f[i];
        out += std::string("DWXHPX ") + "Chan: " + (b1 == 0 ? "1" : "2");
        out += " T Parts: " + field(1) + " Force: " + field(2) + " Result: " + field(9) + " Good: " + field(10) +
               " Bad: " + field(11) + " CPK: " + field(12) + " Mode: " + rest;
    }
    return out;
}

// The time is given in UTC, as hour:minute day/month/year, so 0 becomes "00:00 01/01/1970". It
// holds no comma and therefore stays one field of the curve text.
std::string TimeStamp(int64_t seconds) {
    const std::time_t t = std::time_t(seconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    return Format("%.2d:%.2d %.2d/%.2d/%d", utc.tm_hour, utc.tm_min, utc.tm_mday, utc.tm_mon + 1, utc.tm_year + 1900);
}

}  // namespace

std::string FormatHPXLogRecord(const stHPXCmdLog& rec) {
    // Without this test an empty record would read as code 0 and be logged as a blank message.
    if (rec.record.empty()) return rec.kind == 1 ? "R " : "S ";
    return rec.kind == 1 ? ReceivedText(rec.record) : SentText(rec.record);
}

std::string HPXCurveText(const CObjCurveBase& curve, bool reference, bool summary,
                         const CObjConfigPostAnalysis* postAnalysis, const CObjConfigGUI* displayChannel1) {
    const auto& block = curve.m_Block;
    const std::string stamp = TimeStamp(block.timeStamp);
    if (reference) {
        // The zeros and the empty result field keep a reference in the same columns as a run: the
        // curve number is field 10 and "Learn" field 13, where SentText looks for them.
        if (summary) return stamp + Format(",0,0,0,0,0,0,0,0,,%d,0,0,Learn", block.curveNumber);
        return stamp + ",0,0,0,0,0,0,0,0,Learning";
    }
    if (!postAnalysis) return "No Run Curve";

    const auto& method = postAnalysis->m_Block.method;
    double a[3] = {}, b[3] = {};
    for (int k = 0; k < 3; ++k) {
        // Only a method of 100 fills its pair of values; the others stay 0.0 but are still
        // printed, so the number of fields does not change. Stored values are tenths: 123 becomes
        // 12.3.
        if (method[k] != 100) continue;
        a[k] = block.positive[k] / 10.0;
        b[k] = block.upperLimit[k] / 10.0;
    }
    // Method 5 counts in the first slot alone and takes its first value from cdaL. The loop has
    // left that slot at zero, since it accepts only 100.
    if (method[0] == 5) {
        a[0] = block.cdaL / 10.0;
        b[0] = block.upperLimit[0] / 10.0;
    }
    // A summary reports the curve number here, a plain curve record the sum of its two markers.
    const int count = summary ? block.curveNumber : curve.GetMarker1() + curve.GetMarker2();
    // Without a display record the peak is left unscaled.
    const double peak = double(block.peak) * (displayChannel1 ? displayChannel1->GetDouble(3) : 1.0);
    std::string text = stamp + Format(",%d,%.0f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,", count, peak, a[0], b[0], a[1], b[1],
                                      a[2], b[2]);
    text += curve.IsPass() ? "PASS" : "FAIL";
    // These four extra fields become 10 to 13 of the summary, the positions SentText reads back
    // for the log.
    if (summary) text += Format(",%d,%d,%.2f,Run", block.curveNumber, curve.GetMarker2(), double(block.sigma[0]));
    return text;
}
