#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QTimer>

#include <fstream>

#include "Platform/AtomicFile.h"
#include "Platform/SerialPort.h"
#include "Platform/Ui/ScreenFit.h"
#include "Strivel/LivePlayback/DlgSequenceConfig.h"
#include "Strivel/LivePlayback/DlgLivePlayback.h"
#include "Strivel/LivePlayback/tests/PlayerFixture.h"

using namespace std::chrono_literals;
using playertest::PumpUntil;

namespace {

// Gives each test a folder of its own for the files it writes and makes the same folder the
// configuration folder, so settings kept there neither come from the user's profile nor end up in
// it.
class Player : public testing::Test {
protected:
    void SetUp() override {
        // Qt needs its application object before the first widget, and the screens built by the
        // tests are widgets.
        playertest::App();
        ::setenv("XDG_CONFIG_HOME", m_folder.Path().c_str(), 1);
    }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

    std::filesystem::path Write(const std::string& name, const std::string& text) {
        const auto path = m_folder.Path() / name;
        // The temporary stream closes at the end of this statement, so the file is complete when
        // its path is returned. Binary mode keeps the bytes as given, which the random and the
        // damaged file depend on.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    static std::string Read(const std::filesystem::path& path) {
        std::string text;
        platform::ReadWholeFile(path, text);
        return text;
    }

    testsupport::IsolatedFolders m_isolated;
    testsupport::TempFolder m_folder{"strivel-player"};
};

}  // namespace

// Fetches the screen by module name and exported function and runs it until a first frame reaches
// the endpoint. The endpoint has to serve before the dialog runs, since nothing here calls
// Connect: start option 1 makes the player do it by itself.
TEST_F(Player, ModuleByNameConnectsToTheDriverWithStartOptionOne) {
    playertest::DriverEndpoint endpoint;
    ASSERT_TRUE(endpoint.Ok());
    auto module = platform::Module::Load("LivePlayback");
    ASSERT_TRUE(module);
    auto* get = module->Function<CDlgBase*()>(kGetDialog);
    ASSERT_TRUE(get);
    CDlgBase* dialog = get();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->m_nSampleRate, 40000);
    EXPECT_EQ(dialog->m_nChannelSampleRate, 0) << "a capture load sets it";
    EXPECT_EQ(dialog->m_nUnitMode, 0);
    dialog->SetStartOptions(1);
    bool answered = false;
    QTimer poll;
    // Run holds this thread until the dialog ends, so the check sits in a timer that the dialog's
    // own event loop serves.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!endpoint.Frames().empty()) {
            answered = true;
            dialog->EndDialog(ui::IDCANCEL);
        }
    });
    poll.start(5);
    // Should no frame come, this ends Run after ten seconds, and the test fails on `answered`
    // instead of hanging.
    QTimer::singleShot(10000, dialog, [dialog] { dialog->EndDialog(ui::IDCANCEL); });
    dialog->Run();
    poll.stop();
    EXPECT_TRUE(answered) << "no configuration answer reached the driver's endpoint";
    const auto frames = endpoint.Frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].size(), kDaqConfigReplyLength);
    EXPECT_EQ(frames[0][1], 'C');
    // The dialog's code lives in the module, so the dialog has to be destroyed before the module
    // is released.
    delete dialog;
    module.reset();
}

// Each row gives two values, force then distance, so the rate per channel is half the sample rate:
// 20000 gives 10000. Numbers with decimals come in as thousandths, 3.000 as 3000, while 150 stays
// 150. A rate of 0, or one that is no number, leaves the rate at 40000.
TEST_F(Player, CsvImportSetsRatesAndExportsBack) {
    struct Case {
        const char* name;
        std::string text;
        uint16_t rate;
        std::vector<int16_t> values;
    } cases[] = {
        {"SampleRateLine", "Sample rate, 20000\nForce, Distance, Inputs\n1.000,2.000, 0\n3.000,-4.000, 1\n", 20000,
         {1000, 2000, 3000, -4000}},
        {"NoHeader", "150,20\n160,30\n", 40000, {150, 20, 160, 30}},
        {"RateZero", "Sample rate, 0\n150,20\n", 40000, {150, 20}},
        {"RateNotANumber", "Sample rate, fast\nForce, Distance\n150,20\n", 40000, {150, 20}},
    };
    for (const auto& c : cases) {
        // A fresh player for each case, so a rate left by the case before cannot pass for the
        // default.
        CDlgLivePlayback player;
        ASSERT_TRUE(player.ImportCsvFile(Write("in.csv", c.text))) << c.name;
        ASSERT_EQ(player.m_spCurves->CaptureCount(0), 1u) << c.name;
        EXPECT_EQ(player.m_spCurves->Capture(0, 0)->m_Values, c.values) << c.name;
        EXPECT_EQ(player.m_nSampleRate, c.rate) << c.name;
        EXPECT_EQ(player.m_nChannelSampleRate, c.rate / 2) << c.name;
        EXPECT_EQ(player.m_nUnitMode, 1) << c.name;
        EXPECT_EQ(player.m_nUnitSetting2, 2) << c.name;
        EXPECT_EQ(player.m_Plots[0].m_nPlotSpan, int32_t(c.values.size())) << c.name;
    }

    // A run ends at the first value of the row that changes the inputs and
    // holds that value too, so the exported change comes one row later.
    CDlgLivePlayback player;
    ASSERT_TRUE(player.ImportCsvFile(
        Write("in.csv", "Sample rate, 20000\nForce, Distance, Inputs\n1.000,2.000, 0\n3.000,-4.000, 1\n5.000,6.000, 1\n")));
    const auto out = m_folder.Path() / "out.csv";
    ASSERT_TRUE(player.ExportCsv(out, true));
    EXPECT_EQ(Read(out), "Sample rate, 20000\nForce, Distance, Inputs\n1.000,2.000, 0\n3.000,-4.000, 0\n5.000,6.000, 1");
    // No complete range: an empty one.
    ASSERT_TRUE(player.ExportCsv(out, false));
    EXPECT_EQ(Read(out), "Sample rate, 20000\nForce, Distance, Inputs");
}

// Random bytes imported as a CSV: the operator is told, and the capture shown stays.
TEST_F(Player, AFileThatIsNoCsvOfValuesIsRefusedAndTheShownCaptureStays) {
    CDlgLivePlayback player;
    ASSERT_TRUE(player.ImportCsvFile(Write("good.csv", "150,20\n160,30\n")));
    std::string random(20000, '\0');
    // The fixed seed makes the same bytes on each run. The top byte of each number is taken
    // because the low bits of such a generator repeat after short periods.
    uint32_t x = 99;
    for (char& c : random) {
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    const RTResult r = player.ImportCsvFile(Write("random.csv", random));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error.find("not a CSV file of values"), std::string::npos) << r.error;
    ASSERT_EQ(player.m_spCurves->CaptureCount(0), 1u);
    EXPECT_EQ(player.m_spCurves->Capture(0, 0)->m_Values, (std::vector<int16_t>{150, 20, 160, 30}));
}

// Markers 2 and 3 are the pair of range 1. Odd ends are raised to the next even position, so that
// a range starts on a force value and holds whole pairs: 3 to 7 becomes 4 to 8. An end of 5000 is
// cut to the 20 values held, reversed markers are swapped, and an unset marker (-1) gives 0 to 0.
TEST_F(Player, SelectedRangeIsEvenAndWithinTheValues) {
    struct Case { const char* name; int32_t a, b; uint32_t start, end; } cases[] = {
        {"Unset", -1, 9, 0, 0},
        {"OddRaised", 3, 7, 4, 8},
        {"PastTheValues", 6, 5000, 6, 20},
        {"Reversed", 12, 2, 2, 12},
    };
    for (const auto& c : cases) {
        CDlgLivePlayback player;
        auto capture = std::make_shared<RTCurveData>();
        capture->m_Values.assign(20, 1);
        capture->m_nCapacity = 20;
        capture->m_Markers[2] = c.a;
        capture->m_Markers[3] = c.b;
        player.m_spCurves->Append(0, capture);
        player.m_Plots[0].SelectCapture(0);
        EXPECT_EQ(player.SelectedRange(1), std::make_pair(c.start, c.end)) << c.name;
    }
}

// Saves the marked part of one capture, then loads and appends that file in a second player.
// Markers 10 and 20 cover positions 10 to 19, the end being exclusive. Each value equals its
// position, so the file must hold ten values starting with 10.
TEST_F(Player, LoadAppendAndSaveRange) {
    CDlgLivePlayback source;
    auto capture = std::make_shared<RTCurveData>();
    for (int i = 0; i < 40; ++i) capture->m_Values.push_back(int16_t(i));
    capture->m_nCapacity = 40;
    capture->m_Markers[0] = 10;
    capture->m_Markers[1] = 20;
    capture->ComputeExtremes();
    source.m_spCurves->Append(0, capture);
    source.m_Plots[0].m_nPlotSpan = 40;
    source.m_Plots[0].SelectCapture(0);
    source.m_nUnitMode = 2;
    source.m_nSampleRate = 20000;
    source.m_nChannelSampleRate = 20000;
    const auto range = m_folder.Path() / "range.rt3";
    ASSERT_TRUE(source.SaveRange(range));

    CDlgLivePlayback player;
    ASSERT_TRUE(player.LoadFile(range));
    EXPECT_EQ(player.m_nUnitMode, 2);
    EXPECT_EQ(player.m_nChannelSampleRate, 20000);
    EXPECT_EQ(player.m_Plots[0].m_nPlotSpan, 10);
    EXPECT_EQ(player.m_Plots[0].m_nViewEnd, 10);
    EXPECT_EQ(player.m_spCurves->Capture(0, 0)->m_Values.front(), 10);
    EXPECT_TRUE(player.windowTitle().endsWith("range.rt3"));

    // The file holds 2 here, so a 7 that survives shows that the append left the field alone.
    player.m_nUnitMode = 7;
    ASSERT_TRUE(player.AppendFile(range));
    // Ten values loaded and ten appended form one capture; the append adds to it and does not
    // start a second.
    EXPECT_EQ(player.m_spCurves->Capture(0, 0)->Count(), 20u);
    EXPECT_EQ(player.m_Plots[0].m_nPlotSpan, 20);
    EXPECT_EQ(player.m_nUnitMode, 7) << "an append keeps the machine type held";

    // A damaged file is refused and the captures shown stay.
    std::string bytes = Read(range);
    // Five bytes short, the file still begins like a good one, so the damage shows up late in
    // reading, and the 20 values held must survive that too.
    const auto damaged = Write("damaged.rt3", bytes.substr(0, bytes.size() - 5));
    const RTResult r = player.LoadFile(damaged);
    EXPECT_FALSE(r);
    EXPECT_EQ(player.m_spCurves->Capture(0, 0)->Count(), 20u);
}

// 61 pairs fill two frames of 30 and leave one pair for a third: 9 + 4 x 30 = 129 bytes twice,
// then 9 + 4 = 13. The configuration answer comes before them and carries the rate per channel,
// half of 20000.
TEST_F(Player, SendsTheCaptureToTheDriverEndpoint) {
    playertest::DriverEndpoint endpoint;
    ASSERT_TRUE(endpoint.Ok());
    CDlgLivePlayback player;
    std::string csv = "Sample rate, 20000\n";
    for (int i = 0; i < 61; ++i) csv += std::to_string(100 + i) + "," + std::to_string(i) + "\n";
    ASSERT_TRUE(player.ImportCsvFile(Write("p.csv", csv)));
    ASSERT_TRUE(player.Connect(kConnectionIpc));
    EXPECT_EQ(player.Connection(), kConnectionIpc);
    ASSERT_TRUE(player.StartSend(0, 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return !player.Sending(); })) << "no end of the send came";
    // The end of the send tells that the player is done. The endpoint takes the frames in on
    // threads of its own, so their arrival is awaited separately.
    ASSERT_TRUE(PumpUntil([&] { return endpoint.Frames().size() >= 4; }));
    const auto frames = endpoint.Frames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0], BuildConfigReply(10000));
    EXPECT_EQ(frames[1].size(), 129u);
    EXPECT_EQ(frames[2].size(), 129u);
    EXPECT_EQ(frames[3].size(), 13u);
    player.Disconnect();
    EXPECT_EQ(player.Connection(), kConnectionNone);
}

// A player has to end its work promptly in both cases: destroyed in the middle of a send, and
// stopped in the middle of a step's delay. Neither half connects first, so sending and playing
// start without a link too.
TEST_F(Player, ClosingWaitsForTheWorkers) {
    std::string csv;
    for (int i = 0; i < 60000; ++i) csv += "150,20\n";
    const auto path = Write("long.csv", csv);
    {
        auto player = std::make_unique<CDlgLivePlayback>();
        ASSERT_TRUE(player->ImportCsvFile(path));
        ASSERT_TRUE(player->StartSend(0, 0, 0));  // 2000 frames with a pause after each: seconds
        player.reset();                           // stops the send and joins its worker
    }
    {
        auto player = std::make_unique<CDlgLivePlayback>();
        ASSERT_TRUE(player->ImportCsvFile(path));
        player->m_Sequence.AddStep(0, 0, 60000, 15);
        // With auto-repeat on, the sequence would not end by itself. The delay of 60000 ms is 6000
        // periods of 10 ms, and the stop is looked for before each of them.
        player->StartSequence(true);
        EXPECT_TRUE(player->SequenceRunning());
        player->StopSequence();
        EXPECT_FALSE(player->SequenceRunning());
        player.reset();  // a minute's delay ends within one period
    }
}

// Runs the serial link against a pseudo terminal whose other end the test holds. The environment
// variable names the device that stands for port 7 and has to be set before Connect looks for it.
TEST_F(Player, SerialLinkCarriesBareFramesAndAnswersConfigurationFrames) {
    platform::PseudoTerminal line;
    std::string error;
    ASSERT_TRUE(line.Open(&error)) << error;
    ::setenv("STRIVEL_COM7", line.Path().c_str(), 1);
    CDlgLivePlayback player;
    std::string csv = "Sample rate, 40000\n";
    for (int i = 0; i < 31; ++i) csv += "200," + std::to_string(i) + "\n";
    ASSERT_TRUE(player.ImportCsvFile(Write("s.csv", csv)));
    ASSERT_TRUE(player.Connect(7, 921600));
    EXPECT_EQ(player.Connection(), 7);

    std::string received;
    // Reads inside the pump, so the player's events are served while the test waits. More than n
    // bytes may gather, which lets the exact comparisons after a call notice extra output that has
    // already come.
    auto readFor = [&](size_t n) {
        uint8_t buffer[512];
        return PumpUntil([&] {
            const int got = line.Read(buffer, sizeof buffer, 5);
            if (got > 0) received.append(reinterpret_cast<char*>(buffer), size_t(got));
            return received.size() >= n;
        });
    };
    const std::string answer = BuildConfigReply(20000);
    ASSERT_TRUE(readFor(answer.size())) << "no answer on connect";
    EXPECT_EQ(received, answer);

    // The driver's poll, split across two writes, is answered once whole.
    received.clear();
    // A well-formed configuration frame serves as the poll. It carries rate 1, so the expected
    // answer with 20000 cannot be the poll coming back.
    const std::string poll = BuildConfigReply(1);
    ASSERT_TRUE(line.Write(reinterpret_cast<const uint8_t*>(poll.data()), 10, 1000));
    ASSERT_TRUE(line.Write(reinterpret_cast<const uint8_t*>(poll.data()) + 10, poll.size() - 10, 1000));
    ASSERT_TRUE(readFor(answer.size())) << "the poll went unanswered";
    EXPECT_EQ(received, answer);

    received.clear();
    ASSERT_TRUE(player.StartSend(0, 0, 0));
    // 31 pairs make one full frame of 30 and one with a single pair.
    ASSERT_TRUE(readFor(129 + 13));
    EXPECT_EQ(received.size(), 129u + 13u) << "frames go out bare, without a carrier";
    EXPECT_EQ(received[0], 0x02);
    EXPECT_EQ(received[1], 'D');
    ASSERT_TRUE(PumpUntil([&] { return !player.Sending(); }));
    player.Disconnect();
    ::unsetenv("STRIVEL_COM7");
}

// The base screen differs from the player in its starting values: its channel rate is 20000, where
// the player's is 0 until a capture is loaded.
TEST_F(Player, PlainScreenBaseOpensNothingAndKeepsItsDefaults) {
    CDlgBase base;
    base.SetStartOptions(0xFF);
    base.Run();  // returns at once: nothing to show
    EXPECT_FALSE(base.isVisible());
    EXPECT_EQ(base.m_nSampleRate, 40000);
    EXPECT_EQ(base.m_nChannelSampleRate, 20000);
    EXPECT_EQ(base.m_nUnitSampleRate, 0);
    EXPECT_EQ(base.m_nUnitChannelSampleRate, 0);
    EXPECT_EQ(base.m_nUnitMode, 0);
    EXPECT_EQ(base.m_pCommandQueue, nullptr);
    EXPECT_EQ(base.m_pConfigContainer, nullptr);
}

TEST_F(Player, SequencePlaysItsStepsThenStops) {
    playertest::DriverEndpoint endpoint;
    ASSERT_TRUE(endpoint.Ok());
    CDlgLivePlayback player;
    std::string csv;
    for (int i = 0; i < 10; ++i) csv += "300," + std::to_string(i) + "\n";
    ASSERT_TRUE(player.ImportCsvFile(Write("q.csv", csv)));
    // The capture is shared with the player and not a copy, so the markers set below are the ones
    // the sequence goes by.
    auto shown = player.ShownCapture();
    ASSERT_TRUE(shown);
    shown->m_Markers[0] = 3;  // raised to 4
    shown->m_Markers[1] = 9;  // raised to 10: pairs at 4, 6, 8
    player.m_Sequence.AddStep(0, 1, 0, 5);   // the range, twice, inputs 5
    player.m_Sequence.AddStep(3, 0, 20, 15); // no complete range: the whole capture
    ASSERT_TRUE(player.Connect(kConnectionIpc));
    player.StartSequence(false);
    ASSERT_TRUE(PumpUntil([&] { return !player.SequenceRunning(); })) << "the sequence did not end by itself";
    ASSERT_TRUE(PumpUntil([&] { return endpoint.Frames().size() >= 4; }));
    const auto frames = endpoint.Frames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0][1], 'C');
    for (int i : {1, 2}) {
        // Positions 4 to 9 are three pairs, 21 bytes in all. Byte 6 carries the inputs inverted,
        // so 5 goes out as 10. Byte 9 is the low byte of the first pair's second value, which in
        // this CSV is the row number.
        EXPECT_EQ(frames[size_t(i)].size(), 9u + 4 * 3) << "range send " << i;
        EXPECT_EQ(uint8_t(frames[size_t(i)][6]), 5 ^ 0x0F);
        EXPECT_EQ(uint8_t(frames[size_t(i)][9]), 2) << "starts at value 4: the third row";
    }
    // Range 3 has no markers set, so all ten pairs go out, 49 bytes in one frame. The step's
    // inputs 15 become 0 when inverted.
    EXPECT_EQ(frames[3].size(), 9u + 4 * 10);
    EXPECT_EQ(uint8_t(frames[3][6]), 0x00);
}

// Controls that work on a capture stay disabled until one is there, sending needs a connection as
// well, and the list of captures needs more than one to choose from. The second half draws the
// plot into an image and looks for its colours.
TEST_F(Player, OpensWithOnlyTheLoadingControlsAndShowsTheCaptureInItsPlot) {
    CDlgLivePlayback player;
    ASSERT_TRUE(player.Create());
    const int enabledAtStart[] = {IDC_LP_LOAD, IDC_LP_IMPORT, IDC_LP_LOAD_PROJECT, IDC_LP_SETTINGS, IDC_LP_PORTS,
                                  IDC_LP_AUTO_REPEAT, IDC_LP_INPUT_STATUS};
    const int disabledAtStart[] = {IDC_LP_APPEND, IDC_LP_SEND, IDC_LP_SEND_SELECTED, IDC_LP_SAVE_AS, IDC_LP_EXPORT_ALL,
                                   IDC_LP_EXPORT_RANGE, IDC_LP_CONNECT, IDC_LP_SEQ_START, IDC_LP_RANGE1, IDC_LP_CAPTURES};
    for (int id : enabledAtStart) EXPECT_TRUE(player.GetDlgItem(id)->isEnabled()) << id;
    for (int id : disabledAtStart) EXPECT_FALSE(player.GetDlgItem(id)->isEnabled()) << id;
    EXPECT_EQ(player.Item<QComboBox>(IDC_LP_PORTS)->itemText(0), "IPC");

    std::string csv = "Sample rate, 40000\n";
    // 400 rows are 800 values. Value 700 is the force of row 350, 1000 + 350 = 1350, which the
    // search for the trace below relies on.
    for (int i = 0; i < 400; ++i) csv += std::to_string(1000 + i) + ",500\n";
    ASSERT_TRUE(player.ImportCsvFile(Write("v.csv", csv)));
    for (int id : {IDC_LP_APPEND, IDC_LP_EXPORT_ALL, IDC_LP_RANGE1, IDC_LP_CLEAR_ALL, IDC_LP_ZOOM_ALL, IDC_LP_SAVE_PROJECT})
        EXPECT_TRUE(player.GetDlgItem(id)->isEnabled()) << id;
    EXPECT_FALSE(player.GetDlgItem(IDC_LP_SEND)->isEnabled()) << "not connected";
    EXPECT_FALSE(player.GetDlgItem(IDC_LP_CAPTURES)->isEnabled()) << "one capture: nothing to choose";
    auto* types = player.Item<QComboBox>(IDC_LP_DISPLAY_TYPE);
    ASSERT_EQ(types->count(), 3);
    EXPECT_EQ(types->itemText(0), "Force/Voltage");
    EXPECT_EQ(types->itemText(1), "Position");

    auto* plot = static_cast<CDialogDraw*>(player.GetDlgItem(IDC_LP_PLOT));
    const QImage image = plot->Render();
    EXPECT_EQ(image.pixelColor(image.width() / 2, 5), ColourOf(0xC0C0C0)) << "the plot's background";
    const CRTPlot& p = player.m_Plots[0];
    EXPECT_EQ(p.m_nViewEnd, 800) << "the full range of the imported capture";
    // The force trace (1000 to 1399 mV, shown from 1.2 x its minimum up) is drawn in the
    // first curve colour in the column of value 700 (about 1350 mV).
    const int x = p.m_nLeft + 40 + int(700 * p.m_dXScale);
    bool curve = false;
    // The whole column is searched, since the height of the trace depends on the plot's own scale;
    // one pixel in the curve's colour is enough.
    for (int y = 0; y < image.height(); ++y) curve = curve || image.pixelColor(x, y) == ColourOf(p.m_pColours->m_GraphLine[0]);
    EXPECT_TRUE(curve) << "zero y " << p.m_nZeroY << " y scale " << p.m_dYScale << " range " << p.m_nYRange << " size "
                       << image.width() << "x" << image.height();
    player.EndDialog(ui::IDCANCEL);
}

namespace {

// The player and its sequence editor lie within the panel, every control
// in reach, and the player closes by a touch on its own Close button.
TEST_F(Player, FitsThePanelAndClosesByTouch) {
    CDlgLivePlayback player;
    ASSERT_TRUE(player.Create());
    const ui::ScreenShot shot = ui::TakeScreenShot("live-playback", player);
    // The list names what lies outside the panel, so joining it turns it into the failure text.
    EXPECT_TRUE(shot.offPanel.isEmpty()) << shot.offPanel.join("; ").toStdString();
    for (int id : std::initializer_list<int>{IDC_LP_SEQ_CONFIG, IDC_LP_SEQ_START, IDC_LP_AUTO_REPEAT, IDC_LP_LOAD_PROJECT, IDC_LP_SAVE_PROJECT,
                   IDC_LP_SETTINGS, IDC_LP_CONNECT, int(ui::IDCANCEL)})
        EXPECT_TRUE(shot.shownControls.count(id)) << id;
    CDlgSequenceConfig sequence;
    CObjSequence steps;
    sequence.m_pSequence = &steps;
    ASSERT_TRUE(sequence.Create());
    const QStringList editor = ui::OffPanel(sequence);
    EXPECT_TRUE(editor.isEmpty()) << editor.join("; ").toStdString();
    sequence.EndDialog(ui::IDCANCEL);

    // click() does nothing on a disabled button. Ruling that out first means a failure at the end
    // lies in what the button does.
    ASSERT_TRUE(player.GetDlgItem(ui::IDCANCEL)->isEnabled());
    auto* close = qobject_cast<QAbstractButton*>(player.GetDlgItem(ui::IDCANCEL));
    ASSERT_TRUE(close);
    // click() emits its signal before it returns, so directly connected handlers have run and the
    // visibility can be checked without pumping events.
    close->click();
    EXPECT_FALSE(player.isVisible());
}

}  // namespace
