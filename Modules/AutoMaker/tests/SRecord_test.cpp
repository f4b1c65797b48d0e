// The S-record reader: whole files accepted or refused, and why.

#include "tests/support/SourcePath.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "Modules/AutoMaker/SRecord.h"
#include "tests/support/SRecordText.h"
#include "tests/support/TestFolders.h"

namespace fs = std::filesystem;

namespace {

using srec::Fault;
using srectest::Firmware;
using srectest::Line;

// Each element keeps its '\n', so that Join can put the lines together again without adding
// anything. An empty text gives no elements.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t nl = text.find('\n', at);
        lines.push_back(text.substr(at, nl - at + 1));
        // Moving to the end of the text when no line end is left is what stops the loop.
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return lines;
}

std::string Join(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l;
    return s;
}

// Firmware(3) with line `index` (from 0) changed by `change`.
std::string WithLine(size_t index, const std::function<void(std::string&)>& change) {
    auto lines = Lines(Firmware(3));
    // at() throws for an index outside the file, so a wrong index in a case cannot pass unnoticed.
    change(lines.at(index));
    return Join(lines);
}

// Gives a hex digit that differs from `c`, so the changed line fails on its value and not on
// BadHex: '0' becomes '1', and anything else becomes '0'.
char OtherDigit(char c) { return c == '0' ? '1' : '0'; }

struct Case {
    const char* name;
    std::string text;
    Fault fault;
    size_t line;  // where the fault is; 0 for the file as a whole
};

std::vector<Case> Cases() {
    const std::string good = Firmware(3);
    const auto lines = Lines(good);  // S0, 8 x S1, S5, S9
    std::string crlf;
    // Drops the '\n' of each line and puts "\r\n" in its place.
    for (auto l : lines) crlf += l.substr(0, l.size() - 1) + "\r\n";
    return {
        {"Good", good, Fault::None, 0},
        {"GoodWithCrLfAndBlankLines", crlf + "\r\n\n", Fault::None, 0},
        {"GoodWithoutFinalLineEnd", good.substr(0, good.size() - 1), Fault::None, 0},
        {"GoodWithWideAddresses",
         Line(0, 0, srectest::Text("DAQ 7")) + Line(2, 0x123456, {1, 2}) + Line(3, 0x89ABCDEF, {3}) +
             Line(7, 0x89ABCDEF, {}),
         Fault::None, 0},
        {"BadChecksum", WithLine(3, [](std::string& l) { l[l.size() - 2] = OtherDigit(l[l.size() - 2]); }),
         Fault::BadChecksum, 4},
        {"BadChecksumInTheHeader", WithLine(0, [](std::string& l) { l[l.size() - 3] = OtherDigit(l[l.size() - 3]); }), Fault::BadChecksum, 1},
        {"TruncatedInsideARecord", good.substr(0, good.find("S1", good.find("S1") + 1) + 20), Fault::Truncated, 3},
        {"TruncatedBeforeTheTermination", Join({lines.begin(), lines.end() - 1}), Fault::Truncated, 10},
        {"Empty", "", Fault::Truncated, 0},
        {"CountLongerThanTheLine", WithLine(2, [](std::string& l) { l.replace(2, 2, "14"); }), Fault::BadLength, 3},
        {"CountShorterThanTheLine", WithLine(2, [](std::string& l) { l.replace(2, 2, "12"); }), Fault::BadLength, 3},
        {"OddNumberOfDigits", WithLine(2, [](std::string& l) { l.insert(6, "0"); }), Fault::BadLength, 3},
        {"CountTooSmallForTheAddress", Line(0, 0, srectest::Text("V1")) + "S1021000ED\n" + Line(9, 0, {}),
         Fault::BadLength, 2},
        {"NoHexDigit", WithLine(4, [](std::string& l) { l[10] = 'G'; }), Fault::BadHex, 5},
        {"NotARecord", WithLine(1, [](std::string& l) { l[0] = ':'; }), Fault::NotARecord, 2},
        {"ReservedType", WithLine(1, [](std::string& l) { l[1] = '4'; }), Fault::BadType, 2},
        {"HeaderNotFirst", Line(1, 0, {1}) + Line(0, 0, srectest::Text("V2")) + Line(9, 0, {}), Fault::BadType, 2},
        {"DataAfterTheCount", Join({lines.begin(), lines.end() - 1}) + Line(1, 0x2000, {1}) + lines.back(),
         Fault::BadType, 11},
        {"CountRecordDisagrees", WithLine(9, [](std::string& l) { l = Line(5, 7, {}); }), Fault::BadCount, 10},
        {"RecordAfterTheEnd", good + Line(1, 0x3000, {9}), Fault::AfterEnd, 12},
        {"TooLarge", std::string(srec::kMaxFileBytes + 1, 'S'), Fault::TooLarge, 0},
    };
}

// Carries no state of its own; each case brings its whole text.
class SRecordReader : public ::testing::TestWithParam<Case> {};

// A sound text needs only to be accepted. A refused one must give no image and also name the
// expected fault at the expected line, so a refusal for the wrong reason fails too.
TEST_P(SRecordReader, AcceptsOnlyWholeSoundFiles) {
    const Case& c = GetParam();
    srec::Error error;
    const auto image = srec::Read(c.text, &error);
    if (c.fault == Fault::None) {
        // The fault and line are printed here because an unexpected refusal is otherwise hard to
        // trace.
        ASSERT_TRUE(image) << srec::FaultText(error.fault) << " at line " << error.line;
        return;
    }
    EXPECT_FALSE(image);
    EXPECT_EQ(error.fault, c.fault) << srec::FaultText(error.fault);
    EXPECT_EQ(error.line, c.line);
}

INSTANTIATE_TEST_SUITE_P(Files, SRecordReader, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SRecordImage, RecordsCarryTheirFieldsAndBytes) {
    // The S5 record says 2 and matches the S2 and S3 records before it; the S0 record is not
    // counted.
    const auto image = srec::Read(Line(0, 0, srectest::Text("DAQ 7")) + Line(2, 0x123456, {1, 2}) +
                                  Line(3, 0x89ABCDEF, {3}) + Line(5, 2, {}) + Line(7, 0x89ABCDEF, {}));
    ASSERT_TRUE(image);
    // All five records are kept, while DataRecords below counts just two of them, leaving out
    // header, count and termination.
    ASSERT_EQ(image->records.size(), 5u);
    EXPECT_EQ(image->header, "DAQ 7");
    EXPECT_EQ(image->DataRecords(), 2u);
    // The type byte stands first in `bytes` but is not part of the checksum: 6 + 0x12 + 0x34 +
    // 0x56 + 1 + 2 is 0xA5, and its complement is 0x5A.
    const srec::Record& s2 = image->records[1];
    EXPECT_EQ(s2.type, 2);
    EXPECT_EQ(s2.address, 0x123456u);
    EXPECT_EQ(s2.data, (std::vector<uint8_t>{1, 2}));
    // type, count (3 address + 2 data + checksum), address, data, checksum
    EXPECT_EQ(s2.bytes, (std::vector<uint8_t>{2, 6, 0x12, 0x34, 0x56, 1, 2, uint8_t(~(6 + 0x12 + 0x34 + 0x56 + 1 + 2))}));
    // The top bit is set in this address, so it also shows that all 32 bits survive.
    EXPECT_EQ(image->records[2].address, 0x89ABCDEFu);
    EXPECT_EQ(image->records[4].type, 7);
}

TEST(SRecordImage, VersionEndsTheHeader) {
    // 255 is the highest version taken and 256 the first refused; 0 is refused as well. A trailing
    // space is passed over, and the digits may follow a letter directly. "0012" gives nothing
    // although its value would be in range.
    struct {
        const char* header;
        int version;  // -1: none
    } cases[] = {
        {"VEXUM DAQ 3", 3}, {"DAQ-V255", 255}, {"fw 12 ", 12}, {"DAQ 256", -1},
        {"DAQ 0", -1},      {"DAQ", -1},       {"", -1},       {"DAQ 0012", -1},
    };
    for (const auto& c : cases) {
        // Only the header is filled in, so the version must come from the text alone, without any
        // records.
        srec::Image image;
        image.header = c.header;
        const auto v = srec::HeaderVersion(image);
        // -1 stands for no version, and the cast keeps a found version from printing as a
        // character.
        EXPECT_EQ(v ? int(*v) : -1, c.version) << '"' << c.header << '"';
    }
}

TEST(SRecordFile, AMissingOrOversizedFileIsRefused) {
    testsupport::TempFolder folder("srec");
    srec::Error error;
    EXPECT_FALSE(srec::ReadFile(folder.Path() / "none.s19", &error));
    EXPECT_EQ(error.fault, Fault::Unreadable);
    {
        std::ofstream big(folder.Path() / "big.s19", std::ios::binary);
        // Seeking to the limit and writing one byte makes a file of kMaxFileBytes + 1 bytes, the
        // smallest that is too large. The inner block closes the stream before the file is read.
        big.seekp(std::streamoff(srec::kMaxFileBytes));
        big.put('\n');
    }
    EXPECT_FALSE(srec::ReadFile(folder.Path() / "big.s19", &error));
    EXPECT_EQ(error.fault, Fault::TooLarge);
    // The temporary stream is closed at the end of this statement, so the next line reads a
    // complete file.
    std::ofstream(folder.Path() / "good.s19", std::ios::binary) << Firmware(4);
    const auto image = srec::ReadFile(folder.Path() / "good.s19", &error);
    ASSERT_TRUE(image);
    EXPECT_EQ(srec::HeaderVersion(*image), 4);
}

// The fuzzing seeds beside the reader: each name says whether it is sound.
TEST(SRecordFile, SeedCorpusReadsAsItsNamesSay) {
    // Two steps up from this source file lead to the module's folder, where the corpus lies under
    // fuzz.
    const fs::path corpus = testpaths::SourcePath(__FILE__).parent_path().parent_path() / "fuzz" / "corpus";
    // Counted so that an empty corpus folder fails the test; the loop alone would pass without
    // checking anything.
    size_t seen = 0;
    for (const auto& e : fs::directory_iterator(corpus)) {
        ++seen;
        // rfind with position 0 can match only at the start, so this asks whether the name begins
        // with "good". Every other name must be refused.
        const bool good = e.path().filename().string().rfind("good", 0) == 0;
        srec::Error error;
        EXPECT_EQ(srec::ReadFile(e.path(), &error).has_value(), good)
            << e.path().filename() << ": " << srec::FaultText(error.fault) << " at line " << error.line;
    }
    EXPECT_GT(seen, 0u) << corpus;
}

}  // namespace
