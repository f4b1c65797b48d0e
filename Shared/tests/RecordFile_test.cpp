/*
 * Checks how single records are kept on disk, from the bytes of one file up to the choice among
 * several stored copies. A record file is a four-byte big-endian length followed by exactly that
 * many bytes, and the expected bytes come from literals, fixtures or Framed, not from the writer
 * being checked. The choice tests lay out copies with set contents and ages in a temporary folder,
 * then call FindStoredRecord with CounterSum as its way to read a curve's count. Further tests
 * cover file names, the channel check and deletion.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Platform/AtomicFile.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Settings/RecordFile.h"
#include "Shared/Settings/StoredFiles.h"
#include "Shared/tests/StorageTestFolder.h"

namespace strivel {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// StoredCopy; failures then print a name instead of raw bytes. The value is used directly as an
// index, so the names must stay in the order of the enumerators, counted from 0.
void PrintTo(StoredCopy copy, std::ostream* out) {
    static const char* const names[] = {"None", "LetterA", "LetterB", "Plain", "Defaults"};
    *out << names[size_t(copy)];
}

}  // namespace strivel

namespace {

using storagetest::FileText;
using storagetest::Fixture;
using storagetest::Listing;
using storagetest::PutFile;
using storagetest::TempFolder;
using strivel::StoredCopy;

using Names = std::vector<std::string>;

// Puts the length in front of the record, highest byte first. A record of 996 bytes (0x3E4) gets
// 00 00 03 E4, and an empty record becomes four zero bytes.
std::string Framed(std::string_view record) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) out += char((record.size() >> shift) & 0xFF);
    return out + std::string(record);
}

TEST(RecordFile, WrittenAsBigEndianLengthThenRecord) {
    TempFolder folder;
    // 3 + 47 bytes make a record of 50, which is 0x32 in the length field and 54 bytes on disk.
    const std::string record = std::string("\x20\x05\x20", 3) + std::string(47, '\x11');
    ASSERT_TRUE(strivel::WriteRecordFile(folder / "ConfigLearn.4", record));
    const std::string file = FileText(folder / "ConfigLearn.4");
    ASSERT_EQ(file.size(), 54u);
    // The literal begins with a zero byte, so its length is passed explicitly; without it the
    // string would be empty.
    EXPECT_EQ(file.substr(0, 4), std::string("\x00\x00\x00\x32", 4));
    EXPECT_EQ(file.substr(4), record);

    std::string read;
    ASSERT_TRUE(strivel::ReadRecordFile(folder / "ConfigLearn.4", read));
    // The read hands back the whole file, length included, and RecordOf takes the record out of
    // it.
    EXPECT_EQ(strivel::RecordOf(read), record);

    // A rewrite replaces the file whole and leaves nothing beside it.
    ASSERT_TRUE(strivel::WriteRecordFile(folder / "ConfigLearn.4", "\x20\x05"));
    // The second record is shorter on purpose: 6 bytes after 54 would show any tail left over from
    // the first write.
    EXPECT_EQ(FileText(folder / "ConfigLearn.4"), std::string("\x00\x00\x00\x02\x20\x05", 6));
    EXPECT_EQ(Listing(folder.Path()), Names{"ConfigLearn.4"});
}

TEST(RecordFile, OnlyAFileOfExactlyOneRecordIsValid) {
    struct Case {
        const char* what;
        std::string bytes;
        bool valid;
    };
    // The learn fixture holds 54 bytes, so its true length field is 0x32. The case with 0x33
    // claims one byte more than the file has.
    const std::string learn = FileText(Fixture("learn-record-file.bin"));
    // The length must match in both directions: one byte too few and one too many are both
    // refused. For the length 0xFFFFFFFF, adding the four length bytes in 32 bits would wrap to 3,
    // yet this 7-byte file must still be refused.
    const Case cases[] = {
        {"a whole learn record", learn, true},
        {"the length alone: an empty record", FileText(Fixture("empty-record-file.bin")), true},
        {"torn: fewer bytes than the length says", FileText(Fixture("torn-record-file.bin")), false},
        {"short: not even the length", FileText(Fixture("short-record-file.bin")), false},
        {"a byte behind the record", FileText(Fixture("record-file-with-trailing-byte.bin")), false},
        {"length 0x33 on a 54-byte file", std::string("\x00\x00\x00\x33", 4) + learn.substr(4), false},
        {"an empty file", "", false},
        {"a length near 4 GiB", std::string("\xFF\xFF\xFF\xFF", 4) + "abc", false},
        {"a record of 996 bytes (a 1000-byte file)", Framed(std::string(996, 'r')), true},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        PutFile(folder / "record", c.bytes);
        // The old content shows whether the read really replaces the string. For the empty file
        // the result must be empty and not "stale".
        std::string read = "stale";
        EXPECT_EQ(strivel::ReadRecordFile(folder / "record", read), c.valid) << c.what;
        EXPECT_EQ(read, c.bytes) << c.what << ": the bytes read come back either way";
        EXPECT_EQ(strivel::IsValidRecordFile(c.bytes), c.valid) << c.what;
    }
    std::string read = "stale";
    // A file that can't be opened also clears the output, so a caller never goes on with bytes of
    // an earlier read.
    EXPECT_FALSE(strivel::ReadRecordFile(folder / "missing", read));
    EXPECT_TRUE(read.empty());
}

TEST(RecordFile, FailedWriteIsReportedAndChangesNothing) {
    TempFolder folder;
    PutFile(folder / "plain-file", "old");
    // This makes ConfigLearn.4 a folder with something in it, so a file can't take its place.
    PutFile(folder / "ConfigLearn.4" / "inside", "kept");
    // Taken before the writes, so that a temporary file left behind by a failed one shows up as a
    // difference.
    const auto before = Listing(folder.Path());
    struct Case {
        const char* name;
        int attempts;
    };
    // The targets lie below a regular file, in a missing folder and on a folder. The last is tried
    // with one and with two attempts, since a retry must neither hide the failure nor leave
    // anything behind.
    for (const auto& c : {Case{"plain-file/ConfigLearn.4", 1}, Case{"missing/ConfigLearn.4", 1},
                          Case{"ConfigLearn.4", 1}, Case{"ConfigLearn.4", 2}}) {
        std::error_code error;
        EXPECT_FALSE(strivel::WriteRecordFile(folder / c.name, "\x20\x05", c.attempts, &error)) << c.name;
        EXPECT_TRUE(error) << c.name;
    }
    EXPECT_EQ(Listing(folder.Path()), before);
    EXPECT_EQ(FileText(folder / "plain-file"), "old");
    // The listing gives only the names at the top level, so the file inside the folder is checked
    // by its text.
    EXPECT_EQ(FileText(folder / "ConfigLearn.4" / "inside"), "kept");
}

TEST(RecordFile, AppendedRecordsFollowEachOther) {
    TempFolder folder;
    platform::AppendFile file;
    ASSERT_TRUE(file.Open(folder / "Data.sav"));
    ASSERT_TRUE(strivel::AppendRecordToFile(file, "ab"));
    ASSERT_TRUE(strivel::AppendRecordToFile(file, ""));
    ASSERT_TRUE(file.Close());
    // Opening the file again must continue at its end; if it cut the file, the first two records
    // would be lost.
    ASSERT_TRUE(file.Open(folder / "Data.sav"));
    ASSERT_TRUE(strivel::AppendRecordToFile(file, "xyz"));
    // The file is still open here, so the append must have handed its bytes over without waiting
    // for Close. Expected are 6 + 4 + 7 = 17 bytes, the empty record being a bare length.
    EXPECT_EQ(FileText(folder / "Data.sav"), Framed("ab") + Framed("") + Framed("xyz"));
}

TEST(StoredFileNames, ConfigurationFilesByKindAndIndex) {
    struct Case {
        uint8_t kind;
        uint8_t index;
        const char* name;
        const char* suffix;
    };
    // The machine and device files are unit-wide: their suffix is "sv" whatever the index, as
    // CFGFILE_DEVICE with index 7 shows. The other known kinds end in the index as a decimal
    // number. An unknown kind, here 0 and 11, gives an empty name and an empty suffix.
    const Case cases[] = {
        {CFGFILE_MACHINE_INPUTS, 0, "ConfigMachineInputs.sv", "sv"},
        {CFGFILE_MACHINE_OUTPUTS, 0, "ConfigMachineOutputs.sv", "sv"},
        {CFGFILE_DEVICE, 7, "ConfigDevice.sv", "sv"},
        {CFGFILE_DISTANCE, 0, "ConfigDistance.0", "0"},
        {CFGFILE_TIME, 3, "ConfigTime.3", "3"},
        {CFGFILE_LEARN, 19, "ConfigLearn.19", "19"},
        {CFGFILE_POST_ANALYSIS, 12, "ConfigPostAnalysis.12", "12"},
        {CFGFILE_GUI, 2, "ConfigGUI.2", "2"},
        {CFGFILE_PART_PROFILE_OPTIONS, 2, "ConfigPartProfileOptions.2", "2"},
        {CFGFILE_PART_PROFILE_DATA, 1, "ConfigPartProfileData.1", "1"},
        {0, 0, "", ""},
        {11, 12, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(strivel::ConfigFileName(c.kind, c.index), c.name) << int(c.kind);
        EXPECT_EQ(strivel::ConfigFileSuffix(c.kind, c.index), c.suffix) << int(c.kind);
    }
}

TEST(StoredFileNames, CurveFilesAlternateFromSaveToSave) {
    // NextName changes the object with each successful call, so the order of the checks below
    // matters. The third call for run curves of channel 3 is back at a, although calls for another
    // kind and another channel came in between.
    strivel::CurveFileLetters letters;
    EXPECT_EQ(letters.NextName(CURVE_FILE_RUN, 3), "curveRun.a3");
    EXPECT_EQ(letters.NextName(CURVE_FILE_RUN, 3), "curveRun.b3");
    EXPECT_EQ(letters.NextName(CURVE_FILE_LEARN, 3), "curveLearn.a3") << "each kind has its own letter";
    EXPECT_EQ(letters.NextName(CURVE_FILE_RUN, 4), "curveRun.a4") << "each channel has its own letter";
    EXPECT_EQ(letters.NextName(CURVE_FILE_RUN, 3), "curveRun.a3");
    EXPECT_EQ(letters.NextName(CURVE_FILE_RUN, 19), "curveRun.a19");
    // Channel 19 still has a name, while channel 20 and kind 2 are out of range and give an empty
    // one.
    EXPECT_EQ(letters.NextName(CURVE_FILE_RUN, 20), "");
    EXPECT_EQ(letters.NextName(2, 0), "");
    // The letter is kept in the object alone and isn't worked out from files already in the
    // folder.
    EXPECT_EQ(strivel::CurveFileLetters().NextName(CURVE_FILE_RUN, 3), "curveRun.a3") << "a fresh start begins at a";
}

// Records of the copy tests: [code][channel + 1][tag][counter sum].
std::string Record(uint8_t code, char tag, uint8_t sum = 0) { return std::string{char(code), '\x01', tag, char(sum)}; }

// Run curves decode when their code is CMD_RUN_CURVE; their counter sum is byte 3.
std::optional<int64_t> CounterSum(std::string_view record) {
    // The size is tested first because byte 3 is read below. The casts keep bytes above 127 from
    // turning negative where char is signed.
    if (record.size() < 4 || uint8_t(record[0]) != CMD_RUN_CURVE) return std::nullopt;
    return uint8_t(record[3]);
}

// Torn and Short fail the length check in different ways, while Empty is a valid file whose record
// has no bytes.
enum class Content { Good, Torn, Short, Empty };

// The case table fills this by position, so the order of the fields matters. Fields left out take
// the defaults given here.
struct StoredFile {
    StoredCopy where;
    Content content;
    char tag = '?';
    int age = 0;  // seconds before a common moment: a larger age is older
    // With this default code CounterSum returns nothing, so a run curve must name CMD_RUN_CURVE to
    // be decoded.
    uint8_t code = CMD_CONFIG_LEARN;
    uint8_t sum = 0;
};

struct ChoiceCase {
    const char* what;
    const char* base;
    std::vector<StoredFile> files;
    StoredCopy expected;
    // 0 means there is no tag to compare, because nothing is found or the record is empty.
    char tag;  // of the record taken
};

void Lay(const strivel::StoredRecordNames& names, const StoredFile& f, std::filesystem::file_time_type moment) {
    const std::filesystem::path& path = f.where == StoredCopy::LetterA   ? names.letterA
                                        : f.where == StoredCopy::LetterB ? names.letterB
                                        : f.where == StoredCopy::Plain   ? names.plain
                                                                         : names.defaults;
    // Four length bytes and four record bytes make 8. Torn keeps 7 of them, and Short keeps 3,
    // which is less than the length itself.
    const std::string good = Framed(Record(f.code, f.tag, f.sum));
    switch (f.content) {
        case Content::Good: PutFile(path, good); break;
        case Content::Torn: PutFile(path, good.substr(0, good.size() - 1)); break;
        case Content::Short: PutFile(path, good.substr(0, 3)); break;
        case Content::Empty: PutFile(path, std::string(4, '\0')); break;
    }
    // Set after the write, which would otherwise stamp the current time. Explicit times make
    // "newer" and "equal" exact, however quickly the files are written.
    std::filesystem::last_write_time(path, moment - std::chrono::seconds(f.age));
}

// Lettered copies come first: the newer sound one wins, and equal times take a. If a lettered file
// exists but none is usable, the search goes to the defaults and skips the plain name, which
// counts only when no lettered file is there.
TEST(StoredRecordChoice, TheBetterCopyIsTakenAndTornFilesNever) {
    using enum StoredCopy;
    const Content G = Content::Good, T = Content::Torn, S = Content::Short, E = Content::Empty;
    const char* learn = "ConfigLearn.";
    // For this base the count comes before the time. Counts 10 and 7 take a though b is newer, and
    // 5 against 5 takes b. With a at 2 the time decides again. A copy that decodes beats one that
    // doesn't, even with a count of 1. The same counts under "curveLearn." are ignored, and the
    // newer b is taken.
    const char* run = "curveRun.";
    const ChoiceCase cases[] = {
        {"the newer of two: a", learn, {{LetterA, G, 'a', 1}, {LetterB, G, 'b', 2}}, LetterA, 'a'},
        {"the newer of two: b", learn, {{LetterA, G, 'a', 2}, {LetterB, G, 'b', 1}}, LetterB, 'b'},
        {"equal times take a", learn, {{LetterA, G, 'a', 1}, {LetterB, G, 'b', 1}}, LetterA, 'a'},
        {"a newer but torn: b", learn, {{LetterA, T, 'a', 1}, {LetterB, G, 'b', 2}}, LetterB, 'b'},
        {"equal times, a torn: b", learn, {{LetterA, T, 'a', 1}, {LetterB, G, 'b', 1}}, LetterB, 'b'},
        {"b newer but short: a", learn, {{LetterA, G, 'a', 2}, {LetterB, S, 'b', 1}}, LetterA, 'a'},
        {"both torn: the defaults, not the plain name", learn,
         {{LetterA, T, 'a'}, {LetterB, T, 'b'}, {Plain, G, 'p'}, {Defaults, G, 'd'}}, Defaults, 'd'},
        {"both torn, no defaults: nothing", learn, {{LetterA, T, 'a'}, {LetterB, T, 'b'}, {Plain, G, 'p'}}, None, 0},
        {"only b", learn, {{LetterB, G, 'b'}, {Plain, G, 'p'}}, LetterB, 'b'},
        {"only a, torn: the defaults", learn, {{LetterA, T, 'a'}, {Plain, G, 'p'}, {Defaults, G, 'd'}}, Defaults, 'd'},
        {"no lettered copy: the plain name", learn, {{Plain, G, 'p'}, {Defaults, G, 'd'}}, Plain, 'p'},
        {"plain name torn: the defaults", learn, {{Plain, T, 'p'}, {Defaults, G, 'd'}}, Defaults, 'd'},
        {"plain name short, defaults torn: nothing", learn, {{Plain, S, 'p'}, {Defaults, T, 'd'}}, None, 0},
        {"nothing stored", learn, {}, None, 0},
        {"an empty record counts as found", learn, {{Plain, E, 'p'}, {Defaults, G, 'd'}}, Plain, 0},
        {"run curves: the larger count, though older", run,
         {{LetterA, G, 'a', 2, CMD_RUN_CURVE, 10}, {LetterB, G, 'b', 1, CMD_RUN_CURVE, 7}}, LetterA, 'a'},
        {"run curves: equal counts take b", run,
         {{LetterA, G, 'a', 1, CMD_RUN_CURVE, 5}, {LetterB, G, 'b', 2, CMD_RUN_CURVE, 5}}, LetterB, 'b'},
        {"run curves: a count below 3 leaves the newer, b", run,
         {{LetterA, G, 'a', 2, CMD_RUN_CURVE, 2}, {LetterB, G, 'b', 1, CMD_RUN_CURVE, 7}}, LetterB, 'b'},
        {"run curves: a count below 3 leaves the newer, a", run,
         {{LetterA, G, 'a', 1, CMD_RUN_CURVE, 2}, {LetterB, G, 'b', 2, CMD_RUN_CURVE, 7}}, LetterA, 'a'},
        {"run curves: only a decodes", run,
         {{LetterA, G, 'a', 2, CMD_RUN_CURVE, 1}, {LetterB, G, 'b', 1, CMD_CONFIG_LEARN}}, LetterA, 'a'},
        {"run curves: b newer but torn", run,
         {{LetterA, G, 'a', 2, CMD_RUN_CURVE, 9}, {LetterB, T, 'b', 1, CMD_RUN_CURVE, 10}}, LetterA, 'a'},
        {"run curves: neither decodes, the defaults", run,
         {{LetterA, G, 'a', 1, CMD_CONFIG_LEARN}, {LetterB, G, 'b', 2, CMD_CONFIG_LEARN},
          {Plain, G, 'p', 0, CMD_RUN_CURVE, 9}, {Defaults, G, 'd', 0, CMD_RUN_CURVE, 9}},
         Defaults, 'd'},
        {"reference curves go by time alone", "curveLearn.",
         {{LetterA, G, 'a', 2, CMD_RUN_CURVE, 10}, {LetterB, G, 'b', 1, CMD_RUN_CURVE, 7}}, LetterB, 'b'},
    };
    for (const auto& c : cases) {
        // A new folder for each case, because a copy left from the case before would take part in
        // the choice.
        TempFolder data;
        const auto cur = data / "CurSettings", defaults = data / "DefaultSettings";
        std::filesystem::create_directories(cur);
        std::filesystem::create_directories(defaults);
        const auto names = strivel::NamesOfStoredRecord(cur, defaults, c.base, "4");
        // One moment serves all files of a case, so equal ages give equal times. It lies an hour
        // back, which keeps every laid file in the past.
        const auto moment = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
        for (const auto& f : c.files) Lay(names, f, moment);

        const strivel::StoredRecord found = strivel::FindStoredRecord(cur, defaults, c.base, "4", CounterSum);
        EXPECT_EQ(found.copy, c.expected) << c.what;
        if (c.expected == None) {
            EXPECT_FALSE(found.Found()) << c.what;
            // Without a copy there is no record to look into, so the checks below don't apply.
            continue;
        }
        EXPECT_TRUE(strivel::IsValidRecordFile(found.file)) << c.what;
        if (c.tag == 0) {
            EXPECT_TRUE(found.IsEmpty()) << c.what;
        } else {
            // Has to stop the test on failure, since the next line reads byte 2, where Record puts
            // the tag.
            ASSERT_EQ(found.Record().size(), 4u) << c.what;
            EXPECT_EQ(found.Record()[2], c.tag) << c.what;
        }
    }
}

TEST(StoredRecordChoice, NamesOfTheFourCopies) {
    // The base brings its own dot, and the letter goes between that dot and the suffix:
    // "ConfigMachineInputs." with a and "sv" ends in ".asv". The defaults have no lettered copies.
    const auto names = strivel::NamesOfStoredRecord("cur", "def", "ConfigMachineInputs.", "sv");
    EXPECT_EQ(names.letterA, std::filesystem::path("cur/ConfigMachineInputs.asv"));
    EXPECT_EQ(names.letterB, std::filesystem::path("cur/ConfigMachineInputs.bsv"));
    EXPECT_EQ(names.plain, std::filesystem::path("cur/ConfigMachineInputs.sv"));
    EXPECT_EQ(names.defaults, std::filesystem::path("def/ConfigMachineInputs.sv"));
}

TEST(StoredRecordChoice, FailedSaveLeavesTheOtherCopyInForce) {
    TempFolder data;
    const auto cur = data / "CurSettings", defaults = data / "DefaultSettings";
    // DefaultSettings is never created here, so a record that is found can only come from
    // CurSettings.
    std::filesystem::create_directories(cur);
    strivel::CurveFileLetters letters;

    const std::string good = Record(CMD_RUN_CURVE, 'a', 12);
    ASSERT_TRUE(strivel::WriteRecordFile(cur / letters.NextName(CURVE_FILE_RUN, 4), good));
    // The next save goes to the b copy; make it fail by a folder in its place.
    const std::string nextName = letters.NextName(CURVE_FILE_RUN, 4);
    // The letter has already moved on to b, although nothing has been written under that name yet.
    ASSERT_EQ(nextName, "curveRun.b4");
    PutFile(cur / nextName / "inside", "x");
    EXPECT_FALSE(strivel::WriteRecordFile(cur / nextName, Record(CMD_RUN_CURVE, 'b', 13)));

    // The b path is now a folder, which the search must pass over as it does a damaged file.
    auto found = strivel::FindStoredRecord(cur, defaults, "curveRun.", "4", CounterSum);
    EXPECT_EQ(found.copy, StoredCopy::LetterA);
    EXPECT_EQ(found.Record(), good);

    // A copy torn by a crash in the middle of its write is passed over the same way.
    std::filesystem::remove_all(cur / nextName);
    std::filesystem::copy_file(Fixture("torn-record-file.bin"), cur / nextName);
    found = strivel::FindStoredRecord(cur, defaults, "curveRun.", "4", CounterSum);
    EXPECT_EQ(found.copy, StoredCopy::LetterA);
    EXPECT_EQ(found.Record(), good);
}

TEST(StoredRecordChoice, RecordMustCarryTheChannelOfItsFile) {
    struct Case {
        const char* what;
        std::string record;
        const char* suffix;
        bool matches;
    };
    // Byte 1 holds the channel plus 1, so 0x04 belongs to suffix "3" and 0x14 (20) to "19", while
    // a .sv file wants 0x01. A byte of 0 would mean channel -1 and matches nothing, and a record
    // too short to have byte 1 is refused. The brace lists keep zero bytes that a plain literal
    // would end at.
    const Case cases[] = {
        {"channel 3 in ConfigTime.3", std::string{'\x1E', '\x04', '\x00'}, "3", true},
        {"channel 4 in ConfigTime.3", std::string{'\x1E', '\x05', '\x00'}, "3", false},
        {"unit-wide record in a .sv file", std::string{'\x24', '\x01'}, "sv", true},
        {"channel 1 in a .sv file", std::string{'\x24', '\x02'}, "sv", false},
        {"channel 19", std::string{'\x20', '\x14'}, "19", true},
        {"channel byte 0 names no channel", std::string{'\x20', '\x00'}, "0", false},
        {"the code byte alone", std::string{'\x20'}, "0", false},
        {"an empty record", std::string(), "0", false},
    };
    for (const auto& c : cases) EXPECT_EQ(strivel::RecordMatchesSuffix(c.record, c.suffix), c.matches) << c.what;
}

TEST(StoredFileOperations, UnitWideFilesAreDeletedKeepingTheMachineInterface) {
    struct Case {
        bool deleteAll;
        Names left;
    };
    const Case cases[] = {
        {false, {"ConfigLearn.0", "ConfigMachineInputs.sv", "ConfigMachineOutputs.sv"}},
        {true, {"ConfigLearn.0"}},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        for (const char* name : {"ConfigDevice.sv", "ConfigMachineInputs.sv", "ConfigMachineOutputs.sv",
                                 "ConfigLearn.0", "CONFIGOLD.SV", "configmachineinputs.sv"})
            PutFile(folder / name, "x");
        // The ending is matched without regard to case, so CONFIGOLD.SV goes too. The names to
        // keep are compared exactly: configmachineinputs.sv is deleted even when deleteAll is
        // false. ConfigLearn.0 belongs to a channel and stays in both cases.
        strivel::DeleteUnitConfigFiles(c.deleteAll, folder.Path());
        EXPECT_EQ(Listing(folder.Path()), c.left) << "deleteAll " << c.deleteAll;
    }
}

TEST(StoredFileOperations, PatternDeletesMatchingFilesOnly) {
    TempFolder folder;
    for (const char* name : {"ConfigLearn.0", "ConfigTime.0", "ConfigLearn.10", "curveRun.a0"})
        PutFile(folder / name, "x");
    PutFile(folder / "sub.0" / "inside", "x");
    // The dot is part of the pattern, so neither ConfigLearn.10 nor curveRun.a0 matches. The
    // folder sub.0 does match by name but stays, because only files are deleted.
    strivel::DeleteFilesByPattern(folder.Path(), "*.0");
    EXPECT_EQ(Listing(folder.Path()), (Names{"ConfigLearn.10", "curveRun.a0", "sub.0"}));
    // A missing folder or file is no error for these calls; they simply return.
    strivel::DeleteFilesByPattern(folder / "missing", "*.*");
    strivel::DeleteFileByPath(folder / "missing-file");
    strivel::DeleteFileByPath(folder / "sub.0");
    EXPECT_TRUE(strivel::FileExists(folder / "sub.0")) << "a folder is not deleted as a file";
    EXPECT_TRUE(strivel::FileExists(folder / "curveRun.a0"));
    EXPECT_FALSE(strivel::FileExists(folder / "ConfigLearn.0"));
}

}  // namespace
