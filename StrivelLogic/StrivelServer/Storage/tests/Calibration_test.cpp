// Calibration.svs and how its values reach the display and device records.

#include "StrivelLogic/StrivelServer/Storage/Calibration.h"

#include <cmath>
#include <cstring>

#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "StrivelLogic/StrivelServer/Storage/tests/StorageTest.h"

using namespace storagetest;

namespace {

// Runs each case in the folders that StorageFolders provides, so a case starts by putting a
// Calibration.svs in place or by leaving it out. Most cases then go through SaveCalibration and
// LoadCalibration and compare either the raw bytes or the decoded values. The display and flag
// cases work on records in memory and touch no file.
class CalibrationTest : public StorageFolders {};

// The length follows from the layout: 1 leading byte, then three gains, three offsets and three
// times of 8 bytes each, so 1 + 9 * 8 = 73.
TEST_F(CalibrationTest, SavingOneChannelWritesAll73Bytes) {
    CalibrationValues values;
    ASSERT_TRUE(SaveCalibration(Data(), {}, 1, 1.02, -0.5, 1700000000, values));
    strivel::ByteWriter expected;
    // Values stand grouped by kind, not by channel, so channel 1 is the middle one of each three.
    // The two channels that were not saved get gain 1.0, offset 0.0 and time 0 because no earlier
    // file exists.
    expected.U8(1).F64LE(1.0).F64LE(1.02).F64LE(1.0).F64LE(0.0).F64LE(-0.5).F64LE(0.0);
    expected.U64LE(0).U64LE(1700000000).U64LE(0);
    EXPECT_EQ(Read(Data() / "Calibration.svs"), expected.Str());
    EXPECT_EQ(LoadCalibration(Data()).gain[1], 1.02);
}

TEST_F(CalibrationTest, MissingFileGivesUnitGains) {
    const auto values = LoadCalibration(Data());
    EXPECT_EQ(values.gain, (std::array<double, 3>{1.0, 1.0, 1.0}));
    EXPECT_EQ(values.offset, (std::array<double, 3>{0.0, 0.0, 0.0}));
}

// In 40 bytes the gains end at 25 and channel 0's offset at 33. The 7 bytes left are one short of
// channel 1's offset, so that offset, the next one and all times keep their defaults.
TEST_F(CalibrationTest, ShortFileKeepsDefaultsForWhatItDoesNotHoldWhole) {
    fs::copy_file(Fixture("calibration-40-bytes.svs"), Data() / "Calibration.svs");
    const auto values = LoadCalibration(Data());
    EXPECT_EQ(values.gain, (std::array<double, 3>{1.5, 2.5, 3.5}));
    EXPECT_EQ(values.offset, (std::array<double, 3>{-0.25, 0.0, 0.0})) << "channel 1's offset is cut: default";
    EXPECT_EQ(values.time, (std::array<int64_t, 3>{0, 0, 0}));
    // A gain of 0 would wipe out every value it multiplies, so missing data has to decode to 1.0.
    EXPECT_EQ(DecodeCalibration("").gain[0], 1.0) << "an empty file never gives a gain of 0";
}

// Channels run from 0 to 2, so 3 is the first number out of range. The refusal comes before any
// writing: no file appears, not even one with defaults.
TEST_F(CalibrationTest, ChannelsBeyondTheFileAreRefused) {
    CalibrationValues values;
    EXPECT_FALSE(SaveCalibration(Data(), {}, 3, 2.0, 1.0, 5, values));
    EXPECT_FALSE(fs::exists(Data() / "Calibration.svs"));
}

// An installation that kept the file in the (read-only) program folder: it is
// read there until the data folder has its own, and saving writes only the
// data folder, keeping the other channels' stored values.
TEST_F(CalibrationTest, TheProgramFoldersFileIsReadUntilTheDataFolderHasOne) {
    const fs::path program = Data() / "program";
    const fs::path data = Data() / "data";
    fs::create_directories(program);
    CalibrationValues old;
    old.gain = {1.5, 2.5, 3.5};
    old.time = {11, 22, 33};
    Put(program / "Calibration.svs", EncodeCalibration(old));

    EXPECT_EQ(LoadCalibration(data, program).gain, old.gain) << "the old place is read";
    EXPECT_EQ(LoadCalibration(data).gain[0], 1.0) << "without the old place: defaults";

    CalibrationValues values;
    // The save starts from the values in force, here the program folder's, and replaces channel 1
    // alone. Gains 1.5 and 3.5 and times 11 and 33 must survive into the new file; starting from
    // defaults would lose them.
    ASSERT_TRUE(SaveCalibration(data, program, 1, 1.02, -0.5, 44, values));
    EXPECT_EQ(values.gain, (std::array<double, 3>{1.5, 1.02, 3.5}));
    EXPECT_EQ(values.time, (std::array<int64_t, 3>{11, 44, 33}));
    EXPECT_EQ(Read(data / "Calibration.svs"), EncodeCalibration(values));
    EXPECT_EQ(Read(program / "Calibration.svs"), EncodeCalibration(old)) << "the program folder is not written";

    // From now on the data folder's file is the one in force.
    old.gain[1] = 9.0;
    // Both folders now hold a file, and they differ in channel 1: 9.0 in the program folder, 1.02
    // in the data folder. Reading 1.02 shows that the data folder wins as a whole.
    Put(program / "Calibration.svs", EncodeCalibration(old));
    EXPECT_EQ(LoadCalibration(data, program).gain[1], 1.02);
}

TEST_F(CalibrationTest, DisplayRecordTakesGainOffsetAndAllEightTimeBytes) {
    CalibrationValues values;
    values.gain[2] = 1.25;
    values.offset[2] = 0.5;
    // The zero byte matters because a copy that treats the field as text would stop there and lose
    // the five bytes above it.
    values.time[2] = int64_t(0x1122334400556677);  // a zero byte among the low four
    CObjConfigGUI display(2);
    ApplyCalibrationToDisplay(display, values, 2);
    EXPECT_EQ(display.GetDouble(10), 1.25);
    EXPECT_EQ(display.GetDouble(11), 0.5);
    // The time lies in the short text field as a little-endian number, lowest byte first. It is
    // compared with memcmp because a string comparison would end at the fourth byte.
    const uint8_t expected[8] = {0x77, 0x66, 0x55, 0x00, 0x44, 0x33, 0x22, 0x11};
    EXPECT_EQ(std::memcmp(display.m_Block.shortText, expected, 8), 0);
}

// One row of the flag table: the flag byte before the call, the gain applied, the answer expected
// and the flag byte afterwards.
struct FlagCase {
    const char* name;
    uint8_t before;
    double gain;
    bool changed;
    uint8_t after;
};

class CalibrationFlag : public ::testing::TestWithParam<FlagCase> {};

// Byte 5 of the device record is the flag. The function answers true just when it altered that
// byte, so a caller can post the record on true and stay quiet on a repeated value.
TEST_P(CalibrationFlag, PostedOnlyWhenItChanges) {
    CObjConfigDevice device;
    device.SetByte(5, GetParam().before);
    EXPECT_EQ(UpdateCalibrationFlag(device, 1, GetParam().gain), GetParam().changed);
    EXPECT_EQ(device.GetByte(5), GetParam().after);
}

// The rows cross both flag states with a unit and a non-unit gain. NaN compares unequal to
// everything, 1.0 included, so it falls on the calibrated side and sets the flag.
INSTANTIATE_TEST_SUITE_P(Gains, CalibrationFlag,
                         ::testing::Values(FlagCase{"UnitGainClears", 1, 1.0, true, 0},
                                           FlagCase{"UnitGainAlreadyClear", 0, 1.0, false, 0},
                                           FlagCase{"OtherGainSets", 0, 1.02, true, 1},
                                           FlagCase{"OtherGainAlreadySet", 1, 1.02, false, 1},
                                           FlagCase{"NotANumberCountsAsCalibrated", 0, std::nan(""), true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
