// The capture-type page and its time and distance sub-pages on a container
// of records, driven through their buttons and the real number pad: ranges,
// what each entry stores, the previews, the records written by a save and
// the messages sent, and the capture-type change with its settings file and
// restart notice.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjConfigSC.h"
#include "Strivel/ConfigVZK/CaptureTypeFile.h"
#include "Strivel/ConfigVZK/SigCapture2.h"
#include "Strivel/ConfigVZK/tests/ConfigTestKit.h"

using namespace configtest;
using Time = CSigCapTime;
using Dist = CSigCapDist;

namespace {

// A display record as the previews read it.
class FakeDisplay : public CObjConfig {
public:
    // The defaults mean no conversion and no decimals with the unit N; a test changes only what
    // its preview depends on.
    uint8_t scaleTo = 0, decimals = 0;
    double scale = 1.0;
    std::string unit = "N";
    // Byte 10 selects the unit to convert to and byte 11 the decimals. Other ids answer 0, so the
    // record never fails a query.
    uint8_t GetByte(uint8_t id) const override { return id == 10 ? scaleTo : id == 11 ? decimals : 0; }
    double GetDouble(uint8_t id) const override { return id == 3 ? scale : 0.0; }
    std::string GetWString(uint8_t id) const override { return id == 0 ? unit : std::string(); }
    void CopyFrom(const CObjConfig*) override {}
};

// A machine inputs record as the time sub-page asks it.
class FakeInputs : public CObjConfig {
public:
    bool toolPulse = false, toolCapture = false;
    // Conditions 1 and 6 follow the two flags, whatever the second argument is. The flags are
    // plain members, so a test can set them after creating the record but should do so before the
    // page loads.
    uint8_t TestCondition(uint8_t id, uint8_t) const override {
        return id == 1 ? toolPulse : id == 6 ? toolCapture : 0;
    }
    uint8_t GetByte(uint8_t id) const override { return id == 1 && toolPulse ? 1 : 0; }
    void CopyFrom(const CObjConfig*) override {}
};

// Binary mode keeps CR LF as two characters, which the comparisons with the settings file rely on.
// A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class CapturePages : public ConfigTest {
protected:
    // Builds a time record with round numbers that make the expected results easy to work out:
    // full scale 1000, 2000 samples a second, a trigger of 100 (10.0 %) and a duration of 500 ms.
    // The container and the caller share the record, so a test can read through the returned
    // pointer what a save wrote.
    std::shared_ptr<CObjConfigSCTime> AddTime(int c, int32_t type = 1) {
        auto t = std::make_shared<CObjConfigSCTime>(c);
        t->m_Block.common.measureMode = type;
        t->m_Block.common.fullScale = 1000;
        t->m_Block.sampleRate = 2000;
        t->m_Block.triggerLevel = 100;
        t->m_Block.duration = 500;
        t->m_Block.alignmentType = 1;
        container.Record(c, CObjConfigContainer::kSlotTime) = t;
        return t;
    }
    // Sets the page up in a fixed order: container and channel first, then the working copy, then
    // the load that fills the members, and the window last. Records and flags that a test wants
    // the page to see must therefore be in the container before this call.
    std::unique_ptr<CSigCapture2> Open(int channel = 0) {
        auto page = std::make_unique<CSigCapture2>(nullptr, nullptr);
        // The recording control counts restart requests instead of carrying them out, so no test
        // can restart the machine.
        page->m_pSystemControl = &control;
        page->SetContainer(&container);
        page->SetChannel(channel);
        page->TakeContainerCopy(container);
        page->LoadFromConfig();
        page->resize(570, 450);
        page->Create();
        return page;
    }
    static QString Enter(CDlgConfig& sub, int id, const std::string& typed) { return EnterOnPad(sub, id, typed); }

    platform::RecordingSystemControl control{false};
};

struct Range {
    const char* name;
    uint8_t type;
    uint8_t sourceKind;
    int control;
    const char* typed;
    const char* refusal;  // empty: accepted
};

TEST_F(CapturePages, TimeEntriesFollowTheirRanges) {
    // Most cases probe one side of a bound. The pairs show what moves it: 301 for the pre-trigger
    // is refused on type 1 but taken on type 10, and 2500 for the duration is refused unless the
    // source kind is 11.
    const Range cases[] = {
        {"trigger 80.0 accepted", 1, 0, Time::IDC_TRIGGER, "80", ""},
        {"trigger 80.1 refused", 1, 0, Time::IDC_TRIGGER, "80.1", "Parameter must be within range: 1 to 80"},
        {"filter 11 refused", 1, 0, Time::IDC_FILTER, "11", "Parameter must be within range: 1 to 10"},
        {"pre-trigger 301 refused on type 1", 1, 0, Time::IDC_PRE_TRIGGER, "301", "Parameter must be within range: 1 to 300"},
        {"pre-trigger 301 accepted on type 10", 10, 0, Time::IDC_PRE_TRIGGER, "301", ""},
        {"duration 2500 refused on type 1", 1, 0, Time::IDC_DURATION, "2500", "Parameter must be within range: 1 to 2000"},
        {"duration 2500 accepted for a long-duration record", 1, 11, Time::IDC_DURATION, "2500", ""},
        {"alignment level 9 refused", 1, 0, Time::IDC_ALIGN_LEVEL, "9", "Parameter must be within range: 10 to 90"},
    };
    for (const Range& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty container drops the records of the previous case, so neither its machine type
        // nor its source kind carries over.
        container = {};
        MakeUnit(1, c.type);
        // The source kind must be in the record before the page opens, because the page loads from
        // it.
        AddTime(0)->m_Block.common.sourceKind = c.sourceKind;
        auto page = Open();
        EXPECT_EQ(Enter(page->TimePage(), c.control, c.typed), c.refusal);
    }
}

TEST_F(CapturePages, TimeValuesAreStoredInTheirEncodingAndWrittenBySave) {
    MakeUnit(1, 1);
    auto time = AddTime(0);
    // The host listens for more messages than the save should send. A surplus report would then
    // appear in the list checked below instead of passing unnoticed.
    RecordingHost host({UM_CONFIG_CHANGED_CAPTURE_A, UM_CONFIG_CHANGED_CAPTURE_B, UM_CONFIG_CHANGED_OPTIONS, UM_SEND_CONFIG_ALL});
    auto page = Open();
    CSigCapTime& t = page->TimePage();
    Enter(t, Time::IDC_TRIGGER, "12.3");
    Enter(t, Time::IDC_FILTER, "2.6");
    Enter(t, Time::IDC_PRE_TRIGGER, "40");
    Enter(t, Time::IDC_DURATION, "800");
    Enter(t, Time::IDC_ALIGN_LEVEL, "55.5");
    EXPECT_EQ(t.GetDlgItemText(Time::IDC_TRIGGER), "12.3%");
    // The answer is queued before the call because ConfirmSave shows a modal box and returns only
    // once that box is closed.
    NextBoxAnswers(kBoxYes);
    ASSERT_TRUE(page->ConfirmSave());
    const stCaptureTimeBlock& b = time->m_Block;
    // Percentages are stored in tenths: 12.3 becomes 123, and 55.5 becomes 555 for the alignment
    // level. The filter, pre-trigger and duration are whole numbers.
    EXPECT_EQ(b.triggerLevel, 123);
    EXPECT_EQ(b.filter, 3) << "rounded";
    EXPECT_EQ(b.preTrigger, 40);
    EXPECT_EQ(b.duration, 800);
    EXPECT_EQ(b.alignmentLevel, 555);
    // Sample counts are derived from the times in milliseconds: 2000 samples a second x 40 ms /
    // 1000 = 80, and 2000 x 800 / 1000 = 1600 for the duration.
    EXPECT_EQ(b.preTriggerSamples, 80) << "sample rate x pre-trigger";
    EXPECT_EQ(b.durationSamples, 1600);
    EXPECT_EQ(b.common.measureMode, 1);
    EXPECT_EQ(host.CallsL(), (std::vector<std::pair<unsigned, ui::LPARAM>>{{UM_CONFIG_CHANGED_CAPTURE_A, 0}}));
    // The record's byte form carries the values at their offsets.
    const std::string bytes = time->Serialized();
    // The byte form starts with three bytes ahead of the block, so a block offset is always read
    // at 3 + offset. The trigger's 123 fits in its low byte.
    EXPECT_EQ(uint8_t(bytes[3 + 16]), 123);
    // The duration is stored low byte first: 800 is 32 + 3 x 256. The shift binds tighter than the
    // bitwise or, so only the second byte is shifted.
    EXPECT_EQ(uint8_t(bytes[3 + 28]) | uint8_t(bytes[3 + 29]) << 8, 800);
}

TEST_F(CapturePages, TheTriggerPreviewShowsTimeOrForce) {
    struct Case {
        const char* name;
        bool toolPulse;
        int32_t trigger, duration;
        uint8_t scaleTo, decimals;
        const char* preview;
    };
    // The trigger is in tenths of a percent. With a tool pulse it is a share of the duration: 50.0
    // % of 500 ms is 250 ms. Otherwise it is a share of the full scale: 10.0 % of 1000 is 100,
    // shown as it is without a conversion, or as 100 x 0.2248 = 22.48 for unit 2. A decimals byte
    // of 3 gives two decimals and 0 gives none.
    const Case cases[] = {
        {"tool pulse: the time", true, 500, 500, 0, 0, "(250 ms)"},
        {"force in N", false, 100, 500, 2, 0, "(22 N)"},
        {"force with two decimals", false, 100, 500, 2, 3, "(22.48 N)"},
        {"no conversion", false, 100, 500, 0, 0, "(100 N)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container = {};
        MakeUnit(1, 1);
        auto time = AddTime(0);
        time->m_Block.triggerLevel = c.trigger;
        time->m_Block.duration = c.duration;
        auto display = std::make_shared<FakeDisplay>();
        display->scaleTo = c.scaleTo;
        display->decimals = c.decimals;
        // The preview takes its unit, conversion and decimals from the record in this slot, so it
        // has to be in place before the page opens.
        container.Record(0, CObjConfigContainer::kSlotGUI) = display;
        auto inputs = std::make_shared<FakeInputs>();
        inputs->toolPulse = c.toolPulse;
        container.m_spMachineInputs = inputs;
        auto page = Open();
        EXPECT_EQ(page->TimePage().GetDlgItemText(Time::IDC_PREVIEW), c.preview);
        // The filter button is on show only without a tool pulse, so the same flag that changes
        // the preview also hides this entry.
        EXPECT_EQ(page->TimePage().GetDlgItem(Time::IDC_FILTER)->isVisible(), !c.toolPulse);
    }
}

TEST_F(CapturePages, TheAlignmentTypeCyclesAndOffersDisabledOnlyWithAToolPulse) {
    struct Case {
        const char* name;
        std::shared_ptr<FakeInputs> inputs;
        std::vector<QString> cycle;
    };
    auto none = std::make_shared<FakeInputs>();
    auto pulse = std::make_shared<FakeInputs>();
    pulse->toolPulse = true;
    // The record starts at alignment type 1, Rising, so the first click gives Falling. Without a
    // tool pulse the step after Peak goes straight to Rising and the fourth click is at Falling
    // again. A missing inputs record behaves like one with a tool pulse.
    const Case cases[] = {
        {"without an inputs record", nullptr, {"Falling", "Peak", "Disabled", "Rising"}},
        {"inputs without a tool pulse", none, {"Falling", "Peak", "Rising", "Falling"}},
        {"with a tool pulse", pulse, {"Falling", "Peak", "Disabled", "Rising"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container = {};
        MakeUnit(1, 1);
        AddTime(0);
        container.m_spMachineInputs = c.inputs;
        auto page = Open();
        std::vector<QString> seen;
        // The text is read after each click, so the starting value is not in the list. Four clicks
        // are enough to go once round the longer cycle and to show the shorter one beginning
        // again.
        for (size_t k = 0; k < c.cycle.size(); ++k) {
            uitest::Click(page->TimePage(), Time::IDC_ALIGN_TYPE);
            seen.push_back(page->TimePage().GetDlgItemText(Time::IDC_ALIGN_TYPE));
        }
        EXPECT_EQ(seen, c.cycle);
    }
}

TEST_F(CapturePages, DistanceEntriesAndToggles) {
    MakeUnit(1, 1);
    auto distance = std::make_shared<CObjConfigSCDistance>(0);
    // The end percentage gets a value that no entry below touches, so that the check after the
    // save can show it went through load and save unchanged.
    distance->m_Block.endPercent = 45.5;
    distance->m_Block.resolution = 0.1;
    distance->m_Block.curveCaptureByHand = 1;
    container.Record(0, CObjConfigContainer::kSlotDistance) = distance;
    auto page = Open();
    ASSERT_TRUE(page->DistanceShown()) << "no time record: the distance sub-page";
    CSigCapDist& d = page->DistancePage();
    EXPECT_EQ(Enter(d, Dist::IDC_RESOLUTION, "0.001"), "");
    // The page holds the resolution in whole thousandths: 0.001 is 1 and 0.5 is 500. The record
    // holds the plain number, so the save has to divide by 1000 again.
    EXPECT_EQ(d.m_nResolution, 1);
    EXPECT_EQ(d.GetDlgItemText(Dist::IDC_RESOLUTION), "0.001v");
    // The message prints its bounds as whole numbers, so a refused 0.6 lies inside the printed 0
    // to 1. The value in force is the one tested: 0.5 is still taken and 0.6 is not.
    EXPECT_EQ(Enter(d, Dist::IDC_RESOLUTION, "0.6"), "Parameter must be within range: 0 to 1");
    EXPECT_EQ(Enter(d, Dist::IDC_RESOLUTION, "0.5"), "");
    EXPECT_EQ(d.m_nResolution, 500);
    EXPECT_EQ(Enter(d, Dist::IDC_OFFSET, "1001"), "Parameter must be within range: 0 to 1000");
    EXPECT_EQ(Enter(d, Dist::IDC_OFFSET, "1000"), "");
    EXPECT_EQ(Enter(d, Dist::IDC_START, "2.5"), "");

    // The decision timer: off and on again is 1000 ms; above 1100 is stored as 1100.
    ASSERT_TRUE(uitest::Click(d, Dist::IDC_TIMER_ON));
    EXPECT_EQ(d.m_nDecisionTimer, 1000);
    // Unlike the range checks above, a timer that is too long is not refused: the entry is
    // accepted without a box and the value is cut to the limit.
    EXPECT_EQ(Enter(d, Dist::IDC_TIMER, "1500"), "");
    EXPECT_EQ(d.m_nDecisionTimer, 1100);
    EXPECT_EQ(d.GetDlgItemText(Dist::IDC_TIMER), "1100ms");
    ASSERT_TRUE(uitest::Click(d, Dist::IDC_TIMER_ON));
    EXPECT_FALSE(d.GetDlgItem(Dist::IDC_TIMER)->isEnabled());
    ASSERT_TRUE(uitest::Click(d, Dist::IDC_TIMER_ON));
    // Switching the timer on starts from 1000 again; the 1100 entered before it was switched off
    // is not remembered.
    EXPECT_EQ(d.m_nDecisionTimer, 1000);

    // Automatic capture on: start, stop and offset cannot be pressed.
    ASSERT_TRUE(uitest::Click(d, Dist::IDC_AUTO_CAPTURE));
    for (int id : {Dist::IDC_START, Dist::IDC_STOP, Dist::IDC_OFFSET}) EXPECT_FALSE(d.GetDlgItem(id)->isEnabled()) << id;
    ASSERT_TRUE(uitest::Click(d, Dist::IDC_ROTARY));

    // The host is created only now, so the list holds just the messages that the save sends.
    RecordingHost host({UM_CONFIG_CHANGED_CAPTURE_B});
    NextBoxAnswers(kBoxYes);
    ASSERT_TRUE(page->ConfirmSave());
    const stCaptureDistanceBlock& b = distance->m_Block;
    EXPECT_DOUBLE_EQ(b.resolution, 0.5);
    EXPECT_EQ(b.offset, 1000);
    EXPECT_DOUBLE_EQ(b.captureStart, 2.5);
    EXPECT_DOUBLE_EQ(b.endPercent, 45.5) << "kept through the save";
    EXPECT_EQ(b.decisionTimer, 1000);
    EXPECT_EQ(b.curveCaptureByHand, 0);
    EXPECT_EQ(b.rotary, 1);
    EXPECT_EQ(host.CallsL(), (std::vector<std::pair<unsigned, ui::LPARAM>>{{UM_CONFIG_CHANGED_CAPTURE_B, 0}}));
}

TEST_F(CapturePages, ApplyToAllWritesEveryTimeRecordAndTheOthersOnce) {
    MakeUnit(2, 1);
    // Both channels have a time record, but only channel 0 has a distance and a display record.
    // The difference lets the message list show which records are reported per channel and which
    // once.
    AddTime(0);
    auto second = AddTime(1);
    container.Record(0, CObjConfigContainer::kSlotDistance) = std::make_shared<CObjConfigSCDistance>(0);
    container.Record(0, CObjConfigContainer::kSlotGUI) = std::make_shared<FakeDisplay>();
    RecordingHost host({UM_CONFIG_CHANGED_CAPTURE_A, UM_CONFIG_CHANGED_CAPTURE_B, UM_CONFIG_CHANGED_OPTIONS});
    auto page = Open();
    ASSERT_FALSE(page->DistanceShown());
    // The switch is set before the edit and the save, and it is the save that acts on it; the page
    // itself stays on channel 0.
    ASSERT_TRUE(uitest::Click(*page, CSigCapture2::IDC_APPLY_ALL));
    Enter(page->TimePage(), Time::IDC_DURATION, "900");
    QString asked;
    NextBoxAnswers(kBoxYes, &asked);
    ASSERT_TRUE(page->ConfirmSave());
    // Time records are reported one by one with their channel number. The distance and display
    // records are each reported once, with 254 in place of a channel, and the order of the
    // messages is part of the check.
    EXPECT_EQ(host.CallsL(), (std::vector<std::pair<unsigned, ui::LPARAM>>{{UM_CONFIG_CHANGED_CAPTURE_A, 0},
                                                                           {UM_CONFIG_CHANGED_CAPTURE_A, 1},
                                                                           {UM_CONFIG_CHANGED_CAPTURE_B, 254},
                                                                           {UM_CONFIG_CHANGED_OPTIONS, 254}}));
    EXPECT_EQ(second->m_Block.duration, 900);
}

TEST_F(CapturePages, ATimeRecordAskingForDistanceOpensTheDistanceSubPage) {
    MakeUnit(1, 1);
    // Measure mode 2 stands for distance. The mode decides which sub-page opens, even though a
    // time record exists and no distance record does.
    AddTime(0, 2);
    auto page = Open();
    EXPECT_FALSE(page->TimeMode());
    EXPECT_TRUE(page->DistanceShown());
    EXPECT_TRUE(page->DistancePage().isVisible());
    EXPECT_FALSE(page->TimePage().isVisible());
}

TEST_F(CapturePages, ACapturedTypeChangeWritesTheSettingsFileAndRestartsOnlyAfterAGoodSave) {
    struct Case {
        const char* name;
        const char* before;    // null: no file; "<dir>": a folder where the file should be
        int button;
        const char* after;     // the file afterwards; null: as before
        const char* message;   // the warning shown, if any
        bool notice;
    };
    // The three cases cover a file that has to be created, one whose other keys must survive, and
    // one that cannot be written. In the last the notice must not appear, since a restart would
    // come up with the old setting.
    const Case cases[] = {
        {"missing file: made with the one key", nullptr, CSigCapture2::IDC_DISTANCE, "CaptureType,2\r\n",
         "Could not find 'StrivelServer.svs'; recreating it.", true},
        {"other keys survive", "NewHardware,2\r\nVexumDAQ,COM3\r\n", CSigCapture2::IDC_TIME,
         "CaptureType,1\r\nNewHardware,2\r\nVexumDAQ,COM3\r\n", "", true},
        {"an unreadable file is left alone", "<dir>", CSigCapture2::IDC_DISTANCE, nullptr,
         "Could not save 'StrivelServer.svs'.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path svs = m_data / "StrivelServer.svs";
        // The previous case may have left a file or a folder under this name, and remove_all
        // clears either.
        std::filesystem::remove_all(svs);
        // A folder with something in it can be neither opened as a file nor replaced by renaming a
        // file over it, so reading and saving both fail.
        if (c.before && std::string(c.before) == "<dir>")
            std::filesystem::create_directories(svs / "inside");
        else if (c.before)
            std::ofstream(svs, std::ios::binary) << c.before;
        container = {};
        MakeUnit(1, 1);
        auto time = AddTime(0);
        RecordingHost host({UM_CONFIG_CHANGED_CAPTURE_A});
        // A fresh control for each case starts its restart count at zero. It is declared before
        // the page, so it outlives the page that holds a pointer to it.
        platform::RecordingSystemControl refusing(false);
        auto page = Open();
        page->m_pSystemControl = &refusing;

        QString question, warning;
        bool notice = false;
        // The boxes open one from within another, so each script is set up inside the one before
        // it. The click on Yes comes last because it opens the next box and does not return until
        // the whole chain is finished.
        OnModalWith(kBoxText, [&](ui::Dialog& box) {
            question = box.GetDlgItemText(kBoxText);
            // The answer is queued only when a warning is expected. Otherwise it would stay
            // waiting and could answer some later box.
            if (c.message[0]) NextBoxAnswers(kBoxOk, &warning);
            if (c.notice)
                OnModalWith(kRestartText, [&](ui::Dialog& restart) {
                    notice = true;
                    // Events already queued are handled while the notice is still open, before the
                    // script closes it as cancelled.
                    uitest::App().processEvents();
                    restart.EndDialog(ui::IDCANCEL);
                });
            uitest::Click(box, kBoxYes);
        });
        uitest::Button(*page, c.button)->click();  // the type buttons stay off the screen
        EXPECT_EQ(question, "This change requires a restart. Would you like to continue?");
        EXPECT_EQ(warning, c.message);
        EXPECT_EQ(notice, c.notice);
        EXPECT_EQ(refusing.Reboots(), c.notice ? 1 : 0) << "the restart is asked for only after a good save";
        if (c.after) {
            EXPECT_EQ(ReadAll(svs), c.after);
        } else {
            EXPECT_TRUE(std::filesystem::is_directory(svs));
        }
        // The record takes the new mode and its change is reported in all three cases, including
        // the one where the settings file could not be saved. Only the notice and the restart
        // depend on the file.
        EXPECT_EQ(time->m_Block.common.measureMode, c.button == CSigCapture2::IDC_TIME ? 1 : 2);
        EXPECT_EQ(host.CallsL(), (std::vector<std::pair<unsigned, ui::LPARAM>>{{UM_CONFIG_CHANGED_CAPTURE_A, 0}}));
    }

    // Any answer but Yes changes nothing.
    std::filesystem::remove_all(m_data / "StrivelServer.svs");
    auto page = Open();
    NextBoxAnswers(kBoxNo);
    uitest::Button(*page, CSigCapture2::IDC_DISTANCE)->click();
    // The file was removed before the page opened, so its absence proves that answering No wrote
    // nothing.
    EXPECT_FALSE(std::filesystem::exists(m_data / "StrivelServer.svs"));
}

}  // namespace
