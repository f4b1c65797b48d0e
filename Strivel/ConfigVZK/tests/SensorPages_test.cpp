// The sensor configuration page with its basic and advanced sub-pages, on a
// container of display and capture records and the installed axis units
// table: the scale factors of a scaling pair and of a manual range, the
// values that give no scaling, what a save writes and announces, the sensor
// kind and the calibration date.
#include <gtest/gtest.h>

#include <cstring>

#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Shared/Records/ObjConfigSC.h"
#include "Strivel/ConfigVZK/SigCapture1.h"
#include "Strivel/ConfigVZK/tests/ConfigTestKit.h"

using namespace configtest;
using S = CSigCapture1;
using A = CDlgSensorConfigAdvanced;
using Bs = CDlgSensorConfigBasic;

namespace {

using Calls = std::vector<std::pair<unsigned, ui::LPARAM>>;

// Fixture for the sensor page. MakeSensor fills the container, Open loads a page from it, and
// Advanced switches that page to its second sub-page. Edits collect in the page's m_Settings and
// reach the records on a confirmed save, so the tests look at m_Settings before a save and at Gui
// and Time after it.
class SensorPages : public ConfigTest {
protected:
    void MakeSensor(int channels, uint8_t type, bool time = true) {
        MakeUnit(channels, type);
        Unit().SetByte(2, 2);
        for (int c = 0; c < channels; ++c) {
            container.Record(c, CObjConfigContainer::kSlotGUI) = std::make_shared<CObjConfigGUI>(c);
            if (time) {
                auto t = std::make_shared<CObjConfigSCTime>();
                // The record is built without a channel, so its index is set by hand to match the
                // slot it goes into.
                t->m_nIndex = c;
                // Measure mode 1 is capture over time; the save of a switch to distance turns it
                // into 2.
                t->m_Block.common.measureMode = 1;
                container.Record(c, CObjConfigContainer::kSlotTime) = t;
            }
        }
    }
    // Gui and Time return the container's own records, so they show what a save has written. They
    // need MakeSensor to have filled the slot first, as a missing record would leave nothing to
    // refer to.
    CObjConfigGUI& Gui(int c) { return *dynamic_cast<CObjConfigGUI*>(container.Record(c, CObjConfigContainer::kSlotGUI).get()); }
    CObjConfigSC& Time(int c) { return *dynamic_cast<CObjConfigSC*>(container.Record(c, CObjConfigContainer::kSlotTime).get()); }
    std::unique_ptr<S> Open(int channel = 0) {
        auto page = std::make_unique<S>(nullptr, nullptr);
        page->SetContainer(&container);
        // The channel is set before loading, so that the settings loaded are those of this
        // channel.
        page->SetChannel(channel);
        page->LoadFromConfig();
        page->resize(570, 450);
        page->Create();
        return page;
    }
    // The advanced sub-page for the y axis, with to-unit `unit` and from kind `kind`.
    static A& Advanced(S& page) {
        // The checks here are EXPECT and not ASSERT, because the ASSERT macros of GoogleTest can
        // only be used in functions that return void.
        EXPECT_TRUE(uitest::Click(page.Basic(), Bs::IDC_Y_ADVANCE));
        // The change of sub-page is completed by the event loop, so the pending events are
        // processed before visibility is checked.
        QCoreApplication::processEvents();
        EXPECT_TRUE(page.Advanced().isVisible());
        return page.Advanced();
    }
};

TEST_F(SensorPages, AScalingPairGivesPoundsPerVoltAndTheRangeAtFiveVolts) {
    struct Case {
        const char* name;
        int unit;  // of the installed table: 0 lbf, 1 kgf, 3 kN
        int kind;  // 0 mv, 1 V
        const char *to, *from;
        // The scale is to / from in pounds, times 1000 when the sensor side is in mV. 100 lbf for
        // 2 mV is 50 lbf per mV, so 50000 lbf per volt; 50 kgf for 10 mV is 5000 kgf per volt,
        // times 2.20462 gives 11023.1.
        double yScale;
        const char* shown;
        // The range is the load at 5 V in the chosen unit: 50000 x 5 = 250000 lbf. The kgf case
        // has 24999 because the whole number loses the fraction of a result just under 25000,
        // while the text is rounded.
        int32_t range;
    };
    const Case cases[] = {
        {"lbf from mV", 0, 0, "100", "2", 50000, "250000", 250000},
        {"kgf from mV", 1, 0, "50", "10", 11023.1131, "25000", 24999},
        {"kN from mV", 3, 0, "2", "1", 449617.886, "10000", 10000},
        {"lbf from V", 0, 1, "500", "5", 100, "500", 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container = {};
        MakeSensor(1, 2);
        auto page = Open();
        A& adv = Advanced(*page);
        ASSERT_TRUE(Choose(adv, A::IDC_FROM_KIND, c.kind));
        ASSERT_TRUE(Choose(adv, A::IDC_TO_UNIT, c.unit));
        EXPECT_EQ(EnterOnPad(adv, A::IDC_TO, c.to), "");
        EXPECT_EQ(EnterOnPad(adv, A::IDC_FROM, c.from), "");
        EXPECT_NEAR(page->m_Settings.yScale, c.yScale, 1e-4);
        EXPECT_EQ(adv.GetDlgItemText(A::IDC_RANGE), c.shown);
        EXPECT_EQ(page->m_Settings.yRange, c.range);
    }
}

TEST_F(SensorPages, AManualRangeGivesTheScalingPair) {
    struct Case {
        const char* typed;
        // The pair expresses the range at 5 V in units per mV. 1000 N over 5 V is 200 N per volt,
        // or 1 N for 5 mV, which is 44.96 lbf per volt; 10000 N gives 2 N for 1 mV.
        double to, from, yScale;
    };
    const Case cases[] = {{"1000", 1, 5, 44.9617886}, {"10000", 2, 1, 449.617886}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        container = {};
        MakeSensor(1, 2);
        auto page = Open();
        A& adv = Advanced(*page);
        ASSERT_TRUE(Choose(adv, A::IDC_TO_UNIT, 2));  // N
        // Switching to manual scaling makes the range the entered value and the pair the derived
        // one, so the to and from buttons are disabled.
        ASSERT_TRUE(uitest::Click(adv, A::IDC_MANUAL));
        EXPECT_EQ(EnterOnPad(adv, A::IDC_RANGE, c.typed), "");
        EXPECT_DOUBLE_EQ(page->m_Settings.yScaleTo, c.to);
        EXPECT_DOUBLE_EQ(page->m_Settings.yScaleFrom, c.from);
        EXPECT_NEAR(page->m_Settings.yScale, c.yScale, 1e-6);
        EXPECT_EQ(page->m_Settings.scalingMode, 1);
        EXPECT_FALSE(adv.GetDlgItem(A::IDC_TO)->isEnabled()) << "manual scaling: the pair is not entered";
    }
}

TEST_F(SensorPages, ValuesThatGiveNoScalingAreRefused) {
    struct Case {
        const char* name;
        int control;
        bool manual;
        const char* typed;
        const char* refusal;  // "" with `silent`: refused without a message
        bool silent;
    };
    const Case cases[] = {
        {"to value 0", A::IDC_TO, false, "0", "", true},
        {"from value 0", A::IDC_FROM, false, "0", "", true},
        {"to value 6000", A::IDC_TO, false, "6000", "Parameter must be within range: 0 to 5000", false},
        {"range 0", A::IDC_RANGE, true, "0", "Parameter must be within range: 1 to 65535", false},
        {"range past 16 bits", A::IDC_RANGE, true, "70000", "Parameter must be within range: 1 to 65535", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container = {};
        MakeSensor(1, 2);
        auto page = Open();
        A& adv = Advanced(*page);
        if (c.manual) {
            ASSERT_TRUE(uitest::Click(adv, A::IDC_MANUAL));
        }
        const QString before = adv.GetDlgItemText(c.control);
        // A copy by value, so it keeps the settings from before the entry for the comparisons
        // below.
        const stSensorSettings kept = page->m_Settings;
        // The two zero entries are refused without a message and return the same empty text as an
        // accepted entry. The unchanged button and settings are what prove the refusal.
        EXPECT_EQ(EnterOnPad(adv, c.control, c.typed), c.refusal);
        EXPECT_EQ(adv.GetDlgItemText(c.control), before);
        EXPECT_EQ(page->m_Settings.yScale, kept.yScale);
        EXPECT_EQ(page->m_Settings.yScaleTo, kept.yScaleTo);
        EXPECT_EQ(page->m_Settings.yScaleFrom, kept.yScaleFrom);
        // The scale divides by the from value, so a 0 taken there would leave a number that is not
        // finite.
        EXPECT_TRUE(std::isfinite(page->m_Settings.yScale));
    }
}

TEST_F(SensorPages, SavingWritesTheCurveScaleAndAnnouncesTheRecords) {
    MakeSensor(1, 2);
    // UM_CONFIG_CHANGED_CAPTURE_B is listed so that it would be recorded if sent; the time record
    // must be announced with the A message alone.
    RecordingHost host({UM_CONFIG_CHANGED_CAPTURE_A, UM_CONFIG_CHANGED_CAPTURE_B, UM_CONFIG_CHANGED_OPTIONS, UM_SEND_CONFIG_ALL});
    auto page = Open();
    A& adv = Advanced(*page);
    ASSERT_TRUE(Choose(adv, A::IDC_FROM_KIND, 0));
    ASSERT_TRUE(Choose(adv, A::IDC_TO_UNIT, 0));
    EXPECT_EQ(EnterOnPad(adv, A::IDC_TO, "100"), "");
    EXPECT_EQ(EnterOnPad(adv, A::IDC_FROM, "4"), "");
    EXPECT_TRUE(host.seen.empty());
    NextBoxAnswers(kBoxYes);
    ASSERT_TRUE(page->ConfirmSave());
    EXPECT_DOUBLE_EQ(Gui(0).GetDouble(2), 25000) << "the factor the analyzer scales the curves by";
    // 100 lbf for 4 mV is 25000 lbf per volt, and five volts make 125000. The stored full scale is
    // limited to 65535, while the curve scale keeps the exact factor.
    EXPECT_EQ(Time(0).Common().fullScale, 65535) << "125000 does not fit: the largest range";
    EXPECT_EQ(host.CallsL(), (Calls{{UM_CONFIG_CHANGED_CAPTURE_A, 0}, {UM_CONFIG_CHANGED_OPTIONS, 0}, {UM_SEND_CONFIG_ALL, 0}}));
    // The record as sent: the curve scale at block offset 113.
    const std::string bytes = Gui(0).Serialized();
    double sent = 0;
    // The block starts 3 bytes into the serialized record, so the value is at 3 + 113 = 116. It is
    // copied out with memcpy because a double at that place in a string need not be aligned.
    std::memcpy(&sent, bytes.data() + 3 + 113, sizeof sent);
    EXPECT_DOUBLE_EQ(sent, 25000);
}

TEST_F(SensorPages, AKrmUnitSwitchingToDistanceChangesChannelZerosCaptureType) {
    MakeSensor(1, 1);
    Unit().SetByte(100, 1);
    container.m_bMultiReference = 1;
    // MakeSensor made the record of channel 0 alone; the further references need capture records
    // of their own for the check that they stay unchanged.
    for (int c = 1; c < 3; ++c) {
        auto t = std::make_shared<CObjConfigSCTime>();
        t->m_nIndex = c;
        t->m_Block.common.measureMode = 1;
        container.Record(c, CObjConfigContainer::kSlotTime) = t;
    }
    RecordingHost host({UM_CONFIG_CHANGED_CAPTURE_A});
    auto page = Open();
    ASSERT_TRUE(Choose(page->Basic(), Bs::IDC_X_MODE, 1));
    EXPECT_EQ(page->m_Settings.xAxisMode, 12);
    NextBoxAnswers(kBoxYes);
    ASSERT_TRUE(page->ConfirmSave());
    EXPECT_EQ(Time(0).MeasureMode(), 2);
    EXPECT_EQ(Time(0).Common().modeByte, 1);
    EXPECT_EQ(Time(1).MeasureMode(), 1) << "a changing capture type goes to channel 0 only";
    // One message, for channel 0: the other two capture records were not changed and are not
    // announced. Other messages of the save are not listed for this host, so they do not appear.
    EXPECT_EQ(host.CallsL(), (Calls{{UM_CONFIG_CHANGED_CAPTURE_A, 0}}));
}

TEST_F(SensorPages, TheSensorKindButtonSwitchesBetweenForceAndVoltage) {
    // A fresh record codes a force sensor as 1; records written earlier as 0.
    for (const uint8_t code : {CObjConfigSC::kSensorInput, uint8_t(0)}) {
        SCOPED_TRACE(int(code));
        container = {};
        MakeSensor(1, 1);
        Time(0).Common().sensorType = code;
        auto page = Open();
        Bs& basic = page->Basic();
        EXPECT_EQ(basic.GetDlgItemText(Bs::IDC_SENSOR_TYPE), "Force/Strain");
        EXPECT_EQ(basic.GetDlgItemText(Bs::IDC_INVERTED), "Non-Inverted");
        ASSERT_TRUE(uitest::Click(basic, Bs::IDC_SENSOR_TYPE));
        EXPECT_EQ(basic.GetDlgItemText(Bs::IDC_SENSOR_TYPE), "Voltage");
        EXPECT_FALSE(basic.GetDlgItem(Bs::IDC_INVERTED)->isVisible());
        EXPECT_EQ(page->m_Settings.sensorType, 11);
        ASSERT_TRUE(uitest::Click(basic, Bs::IDC_SENSOR_TYPE));
        // The way back from Voltage gives kSensorInput even when the record started with the older
        // code 0, and it also resets the display unit to N.
        EXPECT_EQ(page->m_Settings.sensorType, CObjConfigSC::kSensorInput) << "the record's force code";
        EXPECT_EQ(page->m_Settings.yDisplayUnitId, 2) << "N";
        EXPECT_EQ(basic.GetDlgItemText(Bs::IDC_INVERTED), "Non-Inverted");
        EXPECT_EQ(basic.Item<QComboBox>(Bs::IDC_Y_UNIT)->currentText(), "N");
    }
    EXPECT_EQ(CObjConfigSCTime(0).Common().sensorType, CObjConfigSC::kSensorInput) << "what a fresh unit holds";

    // Machine type 3 has no voltage sensor.
    container = {};
    MakeSensor(1, 3);
    auto three = Open();
    // The click itself succeeds on this machine type, but the sensor kind stays at force.
    ASSERT_TRUE(uitest::Click(three->Basic(), Bs::IDC_SENSOR_TYPE));
    EXPECT_EQ(three->m_Settings.sensorType, CObjConfigSC::kSensorInput);
}

TEST_F(SensorPages, TheAcDcButtonTogglesTheBitOfTheChannel) {
    for (int channel : {0, 1}) {
        SCOPED_TRACE(channel);
        container = {};
        MakeSensor(2, 2);
        auto page = Open(channel);
        ASSERT_TRUE(uitest::Click(page->Basic(), Bs::IDC_AC_DC));
        // Each channel has its own bit, 1 << channel: the first gives 1 and the second 2. The
        // other channel's bit must stay clear.
        EXPECT_EQ(page->m_Settings.acDcBits, channel == 1 ? 2 : 1);
        EXPECT_EQ(page->Basic().GetDlgItemText(Bs::IDC_AC_DC), "DC");
    }
}

TEST_F(SensorPages, TheCalibrationDateShowsOnlyForACalibratedSensor) {
    struct Case {
        const char* name;
        double gain, offset;
        int64_t when;
        const char* shown;  // empty: hidden
    };
    const Case cases[] = {{"not calibrated", 1.0, 0.0, 0, ""},
                          {"a gain without a time", 1.02, 0.0, 0, "Calibration date: Unknown"},
                          {"calibrated on 5 March 2024", 1.02, 0.1, 1709600000, "Calibration date: March 05, 2024"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container = {};
        MakeSensor(1, 2);
        // Values 10 and 11 are the calibration gain and offset. Gain 1 with offset 0 changes no
        // reading and counts as not calibrated, so the date is hidden.
        Gui(0).SetDouble(10, c.gain);
        Gui(0).SetDouble(11, c.offset);
        // The time of calibration is kept as 8 raw bytes in this text field, in seconds since
        // 1970: 1709600000 is 5 March 2024, 00:53:20 UTC. A time of 0 beside a changed gain shows
        // as Unknown.
        std::memcpy(Gui(0).m_Block.shortText, &c.when, 8);
        auto page = Open();
        QWidget* date = page->Basic().GetDlgItem(Bs::IDC_CALIBRATION_DATE);
        EXPECT_EQ(date->isVisible(), *c.shown != 0);
        if (*c.shown) {
            EXPECT_EQ(page->Basic().GetDlgItemText(Bs::IDC_CALIBRATION_DATE), c.shown);
        }
    }
}

TEST_F(SensorPages, CancellingTheSaveQuestionKeepsTheBasicSubPage) {
    MakeSensor(1, 2);
    auto page = Open();
    // This edit is what makes the page ask: leaving the basic sub-page with unsaved changes brings
    // up the save question.
    ASSERT_TRUE(uitest::Click(page->Basic(), Bs::IDC_INVERTED));
    NextBoxAnswers(kBoxCancel);
    ASSERT_TRUE(uitest::Click(page->Basic(), Bs::IDC_Y_ADVANCE));
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->Basic().isVisible());
    EXPECT_FALSE(page->Advanced().isVisible());
    // No: the edits are dropped and the advanced sub-page shows.
    NextBoxAnswers(kBoxNo);
    ASSERT_TRUE(uitest::Click(page->Basic(), Bs::IDC_Y_ADVANCE));
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->Advanced().isVisible());
    // The earlier click had inverted the axis, so a 0 here shows that No restored the loaded
    // value.
    EXPECT_EQ(page->m_Settings.yInverted, 0);
}

}  // namespace
