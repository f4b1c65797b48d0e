// The main view on the real logic, end to end:
// - another station (the operator program with no logic of its own) finds the
//   unit by the UDP discovery, lists its log sets in the remote log dialog,
//   fetches one in pieces over the unit's remote endpoint and shows it in the
//   log view, every stroke with its verdict and peak;
// - a part profile saved from the main view is loaded again by scanning its
//   bar code: the reader's characters typed into the main window.

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <map>

#include "Shared/Contracts/ViewMessages.h"
#include "Shared/LogSets/LogSetFiles.h"
#include "Shared/Users/UserFile.h"
#include "Strivel/Strivel/App/StrivelApp.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/Document/LogCommands.h"
#include "Strivel/Strivel/Document/RemoteUnits.h"
#include "Strivel/Strivel/Document/tests/DocTestKit.h"
#include "Strivel/Strivel/Frame/MainFrame.h"
#include "Strivel/Strivel/View/MainViewParts.h"
#include "Strivel/Strivel/View/RemoteUnits.h"
#include "Strivel/Strivel/View/StrivelView.h"
#include "tests/support/LogicOnBox.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string Text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A data file the logic may still be appending to, copied up to its last
// whole record (each is its length, 4 bytes big-endian, then its bytes).
void CopyWholeRecords(const fs::path& from, const fs::path& to) {
    const std::string bytes = Text(from);
    size_t end = 0;
    while (end + 4 <= bytes.size()) {
        const auto byte = [&](size_t i) { return uint32_t(uint8_t(bytes[end + i])); };
        const size_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        if (bytes.size() - end - 4 < length) break;
        end += 4 + length;
    }
    std::ofstream(to, std::ios::binary | std::ios::trunc) << bytes.substr(0, end);
}

stUserRecord UserWith(const char* passcode, uint32_t rights) {
    stUserRecord r;
    r.SetPasscode(passcode);
    r.SetPermission(rights, 1);
    return r;
}

// ---- a log set of the unit, fetched and shown on another station ----

class RemoteLogOfTheUnit : public testsupport::LogicOnBox {
protected:
    static constexpr uint64_t kLastStroke = 14;

    void SetUp() override {
        doctest::App();
        BoxEmulatorOptions o;
        o.speed = 5;
        o.faultAt = {{12, StrokeFault::HighPeak}};
        StartLogic(1, o);
        ASSERT_FALSE(HasFatalFailure());
        testsupport::CommandClient client = ConnectLocal();
        ASSERT_TRUE(client.Connected());
        ASSERT_TRUE(FailResetsByTime(client));
        received = Collect(client, kLastStroke, 60s, 0);
        ASSERT_TRUE(received.judged.contains(kLastStroke));
        const fs::path autoLogs = folders.Data() / "StrivelAutoLogs";
        const auto sets = platform::FindFiles(autoLogs, "*.set");
        ASSERT_EQ(sets.size(), 1u);
        // The logic records a curve after it sent it: wait until the index names every run curve.
        auto runEntries = [&] {
            const std::string text = Text(sets.front());
            size_t n = 0;
            for (size_t at = text.find(",0-"); at != std::string::npos; at = text.find(",0-", at + 1)) ++n;
            return n;
        };
        testsupport::WaitUntil([&] { return runEntries() >= received.judged.size(); });
        ASSERT_GE(runEntries(), received.judged.size());
        // The operator's own set "line1" in the unit's manual log folder: a copy of today's.
        const fs::path logs = folders.Data() / "StrivelLogs";
        fs::create_directories(logs);
        const std::string index = Text(sets.front());
        for (size_t start = 0; start < index.size();) {
            size_t stop = index.find('\n', start);
            if (stop == std::string::npos) stop = index.size();
            const std::string data = strivel::logsets::DataFileNameOfLine(index.substr(start, stop - start));
            if (!data.empty()) CopyWholeRecords(autoLogs / data, logs / data);
            start = stop + 1;
        }
        std::ofstream(logs / "line1.set", std::ios::binary) << index;
    }

    void TearDown() override {
        view.reset();
        if (doc) doc->OnCloseDocument();
        doc.reset();
        LogicOnBox::TearDown();
    }

    testsupport::ReceivedCurves received;
    doctest::RecordingWindow mainWindow;
    std::unique_ptr<CCommDoc> doc;
    std::unique_ptr<CStrivelView> view;
};

TEST_F(RemoteLogOfTheUnit, AnotherStationFindsTheUnitFetchesItsSetAndShowsEveryStroke) {
    // The station: the operator program on a computer without a logic (viewer mode).
    testsupport::TempFolder station{"station"};
    CCommDoc::Options o;
    o.programFolder = station.Path();
    o.probes.serviceExists = [] { return false; };
    o.probes.processNames = [] { return std::vector<std::string>{}; };
    o.probes.firewallSetup = [] { return false; };
    doc = std::make_unique<CCommDoc>(o);
    std::vector<std::string> boxes;
    doc->SetJumpPrompts([](const std::string&) { return std::optional<double>(); },
                        [&](const std::string&, const std::string& text) { boxes.push_back(text); });
    view = std::make_unique<CStrivelView>();
    view->SetMainWindow(&mainWindow);
    view->resize(800, 430);
    view->m_fnMessageBox = [](const QString&, const QString&) {};
    doc->SetMainWindow(&mainWindow);
    doc->AddView(view.get());
    ASSERT_TRUE(doc->OnNewDocument());
    ASSERT_TRUE(doc->IsViewerMode());
    view->OnInitialUpdate(doc.get());
    DriveProbeOf(view.get())->Stop();

    // The plant network of this test is the loopback: the broadcast goes to the unit's address.
    CRemoteUnits::Options net;
    net.broadcastAddress = "127.0.0.1";
    net.bindPort = 0;
    doc->RemoteUnits().SetOptions(net);
    CRemoteUnitHandlers* handlers = RemoteUnitHandlersOf(view.get());
    ASSERT_TRUE(handlers);
    handlers->m_strReceiveFolder = (station.Path() / "RemoteLogs").string();

    // The operator in the remote log dialog of RemoteLogStore: the unit, its set, View.
    bool ran = false;
    handlers->m_fnRunDialog = [&](CDlgRemoteLogStore& dialog) {
        ran = true;
        auto* units = dialog.findChild<QListWidget*>("units");
        auto* logs = dialog.findChild<QListWidget*>("logs");
        auto* fetch = dialog.findChild<QPushButton*>("view");
        ASSERT_TRUE(units && logs && fetch);
        ASSERT_TRUE(doctest::PumpUntil([&] { return units->count() == 1; })) << "no unit answered the discovery";
        EXPECT_TRUE(units->item(0)->text().contains("127.0.0.1")) << units->item(0)->text().toStdString();
        units->setCurrentRow(0);
        ASSERT_TRUE(doctest::PumpUntil([&] { return !logs->findItems("line1.set", Qt::MatchExactly).isEmpty(); }))
            << "the unit's set is not listed";
        logs->setCurrentItem(logs->findItems("line1.set", Qt::MatchExactly).front());
        fetch->click();
        ASSERT_TRUE(doctest::PumpUntil([&] { return doc->m_strViewedLogSet == "line1" || !boxes.empty(); }, 30s))
            << "the fetched set was not shown";
    };
    ui::SendMessage(view.get(), UM_OPEN_REMOTE_LOG);
    ASSERT_TRUE(ran) << "RemoteLogStore was not loaded";
    ASSERT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(doc->m_strViewedLogSet, "line1");
    EXPECT_TRUE(fs::exists(station.Path() / "RemoteLogs" / "line1.sez")) << "the archive the unit sent is kept";
    EXPECT_FALSE(doc->RemoteUnits().PendingRequest()) << "the remote link stays up after the transfer";
    EXPECT_FALSE(doc->RemoteUnits().DiscoveryRunning());

    // Every stroke the unit judged shows with its verdict and peak.
    std::map<uint64_t, std::pair<uint8_t, float>> shown;
    CChannelDataBlock& block = doc->m_ChannelData;
    doc->OnLogCommand(LOG_CMD_FIRST, 0);
    for (int guard = 0; guard < 100; ++guard) {
        if (const CurvePtr& c = block.m_spDisplayedRun[0])
            shown[uint64_t(c->m_Block.channelValue) + 1] = {c->m_Block.status[0], c->m_Block.peak};
        const int before = block.m_nLogCurrentRecord[0];
        doc->OnLogCommand(LOG_CMD_NEXT, 0);
        if (block.m_nLogCurrentRecord[0] == before) break;
    }
    for (const auto& [stroke, curve] : received.judged) {
        ASSERT_TRUE(shown.contains(stroke)) << "stroke " << stroke << " is not in the fetched set";
        EXPECT_EQ(shown[stroke].first, curve.m_Block.status[0]) << "stroke " << stroke;
        EXPECT_EQ(shown[stroke].second, curve.m_Block.peak) << "stroke " << stroke;
    }
}

// ---- a part profile loaded by its bar code ----

class PartByBarcode : public testsupport::LogicOnBox {
protected:
    void SetUp() override {
        doctest::App();
        BoxEmulatorOptions o;
        o.speed = 5;
        StartLogic(1, o);
        ASSERT_FALSE(HasFatalFailure());
        const auto users = folders.Data() / "Users";
        fs::create_directories(users);
        ASSERT_TRUE(WriteUserFile(users / "default.svu", UserWith("", 0)));
        ASSERT_TRUE(WriteUserFile(users / "Setter.svu", UserWith("5555", PERM_LEARN | PERM_LOAD_PART)));
        app = std::make_unique<CStrivelApp>(doctest::OperatorOptionsIn(folders.Data()));
        ASSERT_TRUE(app->InitInstance());
        view = app->Frame()->View();
        doc = app->Document();
        view->m_fnMessageBox = [](const QString& c, const QString& t) { ADD_FAILURE() << c.toStdString() << ": " << t.toStdString(); };
        ASSERT_TRUE(doctest::PumpUntil([&] { return doc->IsConnected() && doc->HasUnitSettings(); }));
    }
    void TearDown() override {
        app.reset();
        LogicOnBox::TearDown();
    }
    std::unique_ptr<CStrivelApp> app;
    CStrivelView* view = nullptr;
    CCommDoc* doc = nullptr;
};

TEST_F(PartByBarcode, APartSavedInThePartsManagerIsLoadedAgainByScanningItsCode) {
    ASSERT_EQ(doc->LoginUser("Setter", "5555", 0), 1);
    // Saved from the main view (option 0), then another part saved after it: the top bar shows that one.
    ui::SendMessage(view, UM_PART_PROFILE_COMMAND, 0, 0, std::make_unique<TextPayload>("123"));
    const fs::path part = folders.Data() / "PartManager" / "123.pp";
    ASSERT_TRUE(doctest::PumpUntil([&] { return fs::exists(part) && view->PartText() == "123"; }))
        << "the logic did not store the part";
    ui::SendMessage(view, UM_PART_PROFILE_COMMAND, 0, 0, std::make_unique<TextPayload>("999"));
    ASSERT_TRUE(doctest::PumpUntil([&] { return view->PartText() == "999"; }));

    // The reader types the part code: prefix P, the code, a carriage return.
    auto barcode = std::make_shared<stBarcode>();
    barcode->enabled = 1;
    barcode->partProfilePrefix = "P";
    doc->SetBarcode(barcode);
    QTest::keyClicks(view, "P123");
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(doctest::PumpUntil([&] { return view->PartText() == "123"; }))
        << "the scanned part was not loaded; the top bar shows \"" << view->PartText() << "\"";
    EXPECT_EQ(doc->GetPartText(), "123");
}

}  // namespace
