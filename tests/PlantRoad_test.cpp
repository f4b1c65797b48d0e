// The plant's road, end to end: the logic judges the emulated box's strokes,
// the operator document (headless, recording windows in place of the main
// view) takes the curves over the local link, and its quality-system link
// (the helper module loaded by name, over TCP) hands the plant peer a curve
// record for every stroke; plant requests go through the document to the
// logic and are answered. The document's serial relay, through the serial
// module on a pseudo-terminal, answers the device's request for channel 0's
// display record and copies the curves to the port.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include <QApplication>
#include <QTimer>

#include "Platform/SerialPort.h"
#include "Platform/Ui/tests/UiTest.h"
#include "Shared/Dialogs/BigMessageBox.h"
#include "Shared/Dialogs/PasswordCheck.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjConfigMachineIO.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Shared/Records/ObjCurveVZK.h"
#include "Strivel/Strivel/Document/HPXVocabulary.h"
#include "Strivel/Strivel/Document/SerialRelay.h"
#include "Strivel/Strivel/Document/tests/DocTestKit.h"
#include "tests/support/LogicOnBox.h"
#include "tools/PlantPeer/PlantPeer.h"

using namespace std::chrono_literals;
using namespace doctest;
using testsupport::kEventLimit;

namespace {

// Late enough that the document, which opens once the logic is up, sees it judged.
constexpr uint64_t kFaultStroke = 25;

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string CurveText(const std::string& record) { return record.substr(2, record.find('\0', 2) - 2); }

bool IsRunInfo(const std::string& r) {
    return r.size() == hpx::kCurveInfoSize && uint8_t(r[0]) == HPX_NEW_CURVE_INFO && !CurveText(r).ends_with(",Learning");
}

uint32_t U32At(const std::string& r, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(r[at + size_t(i)]);
    return v;
}

// Relay frames cut from what the port delivered: each frame's carried bytes.
std::vector<std::string> RelayFrames(const std::string& bytes) {
    std::vector<std::string> frames;
    size_t at = 0;
    while (at + relay::kHeaderLength <= bytes.size()) {
        if (uint8_t(bytes[at]) != relay::kStartByte) {
            ++at;
            continue;
        }
        uint32_t length = 0;
        for (size_t i = 1; i <= 4; ++i) length = length << 8 | uint8_t(bytes[at + i]);
        if (length < relay::kMinFrameLength || at + length > bytes.size()) break;
        frames.push_back(bytes.substr(at + relay::kHeaderLength, length - relay::kHeaderLength));
        at += length;
    }
    return frames;
}

class PlantRoad : public testsupport::LogicOnBox {
protected:
    void SetUp() override {
        App();
        ASSERT_TRUE(peer.Start());
        BoxEmulatorOptions o;
        o.speed = 5;
        o.faultAt = {{kFaultStroke, StrokeFault::LowPeak}};
        // No integration variant yet: the logic writes its default into the
        // server settings at its first start, a save that must keep the
        // plant's host address whole for the helper to find the plant.
        StartLogic(1, o, "HPXHost,127.0.0.1\r\nHPXPort," + std::to_string(peer.Port()) + "\r\n");
        if (HasFatalFailure()) return;
        const auto settings = folders.Data() / strivel::settings::kServerSettingsFile;
        testsupport::WaitUntil([&] { return ReadAll(settings).find("HPXEnabled,") != std::string::npos; });
        const std::string saved = ReadAll(settings);
        ASSERT_NE(saved.find("HPXEnabled,"), std::string::npos) << "the logic did not save its settings";
        ASSERT_NE(saved.find("HPXHost,127.0.0.1\r\n"), std::string::npos) << saved;
    }

    void TearDown() override {
        doc.reset();  // the document stops its links first
        prompter.reset();
        LogicOnBox::TearDown();
        peer.Stop();
        ::unsetenv("STRIVEL_COM1");
    }

    // The operator at the press: every message box the document raises is
    // confirmed, a passcode prompt is cancelled; what was shown is kept.
    void AnswerPrompts() {
        prompter = std::make_unique<QTimer>();
        QObject::connect(prompter.get(), &QTimer::timeout, [this] {
            auto* d = qobject_cast<ui::Dialog*>(QApplication::activeModalWidget());
            if (!d || !d->isVisible()) return;
            if (qobject_cast<CBigMessageBox*>(d)) {
                shownPrompts.push_back(d->GetDlgItemText(CBigMessageBox::IDC_TEXT).toStdString());
                if (!uitest::Click(*d, CBigMessageBox::IDC_BUTTON_OK) && !uitest::Click(*d, CBigMessageBox::IDC_BUTTON_YES))
                    d->EndDialog(1);
            } else if (qobject_cast<CPasswordCheck*>(d)) {
                shownPrompts.push_back("passcode prompt");
                if (!uitest::Click(*d, CPasswordCheck::IDC_CANCEL)) d->EndDialog(2);
            }
        });
        prompter->start(20);
    }

    // The operator document on the running logic, its plant link up.
    void OpenDocument() {
        AnswerPrompts();
        doc = std::make_unique<CCommDoc>(OperatorOptions());
        doc->SetMainWindow(&mainWindow);
        doc->AddView(&view);
        ASSERT_TRUE(doc->OnNewDocument());
        ASSERT_TRUE(doc->IsHPXLinkOn()) << "the plant link did not come on";
        ASSERT_TRUE(PumpUntil([&] { return doc->IsConnected(); })) << "the document did not connect";
        // A failing stroke must not stop the press: the Fail output resets by time.
        CObjConfigMachineOutputs outputs;
        outputs.Set(0, CObjConfigMachineOutputs::kFailReset, MI_RESET_TIME);
        doc->SendRecord(outputs);
        ASSERT_TRUE(PumpUntil([&] { return peer.WaitConnected(0ms); })) << "the helper never reached the plant";
    }

    // Waits (running the document's events) for a plant record from index `from` on.
    std::optional<std::string> PlantRecord(const std::function<bool(const std::string&)>& match,
                                           std::chrono::milliseconds limit, size_t from = 0) {
        std::optional<std::string> found;
        PumpUntil([&] { return (found = peer.WaitFor(match, 0ms, from)).has_value(); }, limit);
        return found;
    }
    std::optional<std::string> PlantRecord(uint8_t code, std::chrono::milliseconds limit, size_t from = 0) {
        return PlantRecord([code](const std::string& r) { return !r.empty() && uint8_t(r[0]) == code; }, limit, from);
    }

    std::vector<CurvePtr> RunCurves(int channel) const {
        std::vector<CurvePtr> curves;
        for (const s_RunStruct& e : *doc->m_ChannelData.m_spDisplayed[size_t(channel)])
            if (e.m_spCurve) curves.push_back(e.m_spCurve);
        return curves;
    }

    PlantPeer peer;
    RecordingWindow mainWindow, view;
    std::unique_ptr<QTimer> prompter;
    std::vector<std::string> shownPrompts;
    std::unique_ptr<CCommDoc> doc;
};

TEST_F(PlantRoad, PlantGetsEveryJudgedStrokeAndItsRequestsAreAnswered) {
    OpenDocument();
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_TRUE(PlantRecord(HPX_UNIT_READY, kEventLimit)) << "the plant was not told the unit is ready";
    // The plant asks for the curve information of every curve (the default variant sends none by itself).
    ASSERT_TRUE(peer.Send(std::string{char(HPX_REQUEST_CURVE_INFO), 0, 1}));
    EXPECT_EQ(PlantRecord(HPX_ACK, kEventLimit), std::string({char(HPX_ACK), char(HPX_REQUEST_CURVE_INFO)}));
    ASSERT_TRUE(PlantRecord([](const std::string& r) {
        return uint8_t(r[0]) == HPX_NEW_CURVE_INFO && CurveText(r).ends_with(",Learning");
    }, 30s)) << "no learning record reached the plant";
    // Strokes go on arriving: compare the plant's records with the document's run curves up to a point.
    ASSERT_TRUE(PumpUntil([&] {
        const auto c = RunCurves(0);
        return !c.empty() && c.back()->m_Block.channelValue + 1 >= kFaultStroke + 2;
    }, 40s)) << "the logic judged too few strokes";
    const std::vector<CurvePtr> curves = RunCurves(0);
    ASSERT_LT(curves.front()->m_Block.channelValue + 1, kFaultStroke) << "the document came too late";
    std::vector<std::string> runTexts;
    ASSERT_TRUE(PumpUntil([&] {
        runTexts.clear();
        for (const std::string& r : peer.Received())
            if (IsRunInfo(r)) runTexts.push_back(CurveText(r));
        return runTexts.size() >= curves.size();
    })) << "every run curve is one record to the plant";
    int fails = 0;
    for (size_t i = 0; i < curves.size(); ++i) {
        const CObjCurveBase& c = *curves[i];
        const bool pass = c.IsPass();
        EXPECT_TRUE(runTexts[i].ends_with(pass ? ",PASS" : ",FAIL")) << runTexts[i];
        const std::string count = "," + std::to_string(c.GetMarker1() + c.GetMarker2()) + ",";
        EXPECT_NE(runTexts[i].find(count), std::string::npos) << runTexts[i];
        fails += !pass;
        EXPECT_EQ(pass, c.m_Block.channelValue + 1 != kFaultStroke) << "stroke " << c.m_Block.channelValue + 1;
    }
    EXPECT_EQ(fails, 1) << "only the spoilt stroke fails";

    // Requests the logic answers: the channel number, and a new overall
    // tolerance that the logic takes into its post-analysis record.
    size_t before = peer.Received().size();
    ASSERT_TRUE(peer.Send(std::string(1, char(HPX_REQUEST_CHANNEL_NUMBER))));
    const auto number = PlantRecord(HPX_REQUEST_CHANNEL_NUMBER, kEventLimit, before);
    ASSERT_TRUE(number) << "the logic's channel number did not reach the plant";
    EXPECT_EQ(*number, std::string({char(HPX_REQUEST_CHANNEL_NUMBER), '1'}));

    // Held here: a state report may replace the document's record meanwhile.
    const auto post = std::dynamic_pointer_cast<CObjConfigPostAnalysis>(
        doc->m_Config.Record(0, CObjConfigContainer::kSlotPostAnalysis));
    ASSERT_TRUE(post);
    const uint16_t tolerance = uint16_t(post->GetInt(1) == 37 ? 38 : 37);
    std::string setTolerance(hpx::kRecordSize, '\0');
    setTolerance[0] = char(HPX_SET_OVERALL_TOLERANCE);
    setTolerance[4] = char(tolerance);
    ASSERT_TRUE(peer.Send(setTolerance));
    EXPECT_TRUE(PumpUntil([&] {
        const ObjConfigPtr p = doc->m_Config.Record(0, CObjConfigContainer::kSlotPostAnalysis);
        return post->GetInt(1) == tolerance || (p && p->GetInt(1) == tolerance);
    })) << "the document's record";
    doc->SendCommand(std::make_shared<CCmdBase>(CMD_STATE_REQUEST));
    EXPECT_TRUE(PumpUntil([&] {
        const ObjConfigPtr p = doc->m_Config.Record(0, CObjConfigContainer::kSlotPostAnalysis);
        return p && p->GetInt(1) == tolerance;
    })) << "the logic's state report does not carry the plant's tolerance";

    // Requests the document answers from what the logic reported.
    before = peer.Received().size();
    ASSERT_TRUE(peer.Send(std::string{char(HPX_REQUEST_STATUS), 0}));
    const auto state = PlantRecord(HPX_DEVICE_STATE, kEventLimit, before);
    ASSERT_TRUE(state);
    EXPECT_EQ(uint8_t((*state)[1]), 0);
    EXPECT_EQ(U32At(*state, 4), 0u) << "the box is connected";
    ASSERT_TRUE(peer.Send(std::string(1, char(HPX_CONNECTED))));
    EXPECT_TRUE(PlantRecord(HPX_UNIT_READY, kEventLimit, before));
    ASSERT_TRUE(peer.Send(std::string(1, char(5))));
    const auto error = PlantRecord(HPX_ERROR, kEventLimit, before);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, std::string({char(HPX_ERROR), char(HPX_ERROR_UNKNOWN_CODE)}) + std::string(18, '\0'));
}

TEST_F(PlantRoad, SerialRelayAnswersTheDisplayRequestAndCopiesTheCurves) {
    platform::PseudoTerminal line;
    std::string error;
    ASSERT_TRUE(line.Open(&error)) << error;
    ::setenv("STRIVEL_COM1", line.Path().c_str(), 1);
    OpenDocument();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(PumpUntil([&] { return bool(doc->m_Config.Record(0, CObjConfigContainer::kSlotGUI)); }))
        << "no display record from the logic";

    // The device at the other end reads the line on its own, as a real one would.
    std::mutex gotLock;
    std::string got;
    std::atomic<bool> reading{true};
    std::thread reader([&] {
        uint8_t buffer[4096];
        while (reading) {
            const int n = line.Read(buffer, sizeof buffer, 5);
            if (n <= 0) continue;
            std::lock_guard lock(gotLock);
            got.append(reinterpret_cast<char*>(buffer), size_t(n));
        }
    });
    struct StopReading {
        std::atomic<bool>& reading;
        std::thread& reader;
        ~StopReading() {
            reading = false;
            reader.join();
        }
    } stopReading{reading, reader};

    doc->OpenSerialLink(true);
    ASSERT_TRUE(doc->IsSerialLinkOpen());
    EXPECT_TRUE(PumpUntil([&] { return view.Has(UM_TOOLS_STATUS_4, 1, 0); })) << "the view was not told";

    const std::string request("\x02\x00\x00\x00\x0e\x00\x00\x00\x0e\x37\x01\xff\x03\x01", 14);
    ASSERT_TRUE(line.Write(reinterpret_cast<const uint8_t*>(request.data()), request.size(), 1000));
    auto frames = [&] {
        std::lock_guard lock(gotLock);
        return RelayFrames(got);
    };
    auto has = [&](uint8_t code) {
        for (const std::string& f : frames())
            if (!f.empty() && uint8_t(f[0]) == code) return true;
        return false;
    };
    EXPECT_TRUE(PumpUntil([&] { return has(CMD_CONFIG_GUI) && has(CMD_RUN_CURVE); }))
        << "codes of the frames on the port: " << [&] {
               std::string codes;
               for (const std::string& f : frames()) codes += std::to_string(f.empty() ? -1 : int(uint8_t(f[0]))) + " ";
               return codes;
           }() << "; prompts shown: " << shownPrompts.size() << "; run curves on the document: " << RunCurves(0).size();

    const std::string display = doc->m_Config.Record(0, CObjConfigContainer::kSlotGUI)->Serialized();
    int answers = 0;
    for (const std::string& f : frames()) {
        if (uint8_t(f[0]) == CMD_CONFIG_GUI) {
            EXPECT_EQ(f, display) << "the answer is channel 0's display record";
            ++answers;
        } else if (uint8_t(f[0]) == CMD_RUN_CURVE) {
            CObjCurveVZK curve;
            EXPECT_TRUE(curve.ReadFrom({reinterpret_cast<const uint8_t*>(f.data()), f.size()}))
                << "a run curve on the port that does not decode";
        }
    }
    EXPECT_EQ(answers, 1) << "one request, one answer";

    doc->OpenSerialLink(false);
    EXPECT_FALSE(doc->IsSerialLinkOpen());
}

}  // namespace
