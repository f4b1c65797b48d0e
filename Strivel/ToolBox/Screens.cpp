/*
 * Builds each tools page on made-up unit data, draws it without running it modally, and returns
 * the pictures with the ids of the controls on show. RenderScreens first installs fake network and
 * system sources, then fills the public fields of one page after another and hands it to Take,
 * which creates, settles, grabs and closes it. Most pages share one demonstration unit, so a
 * change that one of them made to its records would show in later pictures. The fakes are removed
 * at the end, and a running QApplication is needed throughout.
 */
#include "Strivel/ToolBox/Screens.h"

#include <QApplication>
#include <QThread>

#include <memory>

#include "Platform/NetworkSettings.h"
#include "Platform/SystemInfo.h"
#include "Platform/Ui/ScreenFit.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Strivel/ToolBox/About.h"
#include "Strivel/ToolBox/Advanced.h"
#include "Strivel/ToolBox/BarcodeOptions.h"
#include "Strivel/ToolBox/DateNetwork.h"
#include "Strivel/ToolBox/DisplayPages.h"
#include "Strivel/ToolBox/DlgTuneMode.h"
#include "Strivel/ToolBox/OptionPages.h"
#include "Strivel/ToolBox/ToolBox.h"

namespace toolbox {

namespace {

// The container holds its records by shared pointer. Byte 0 of the device record is the machine
// type, which RenderScreens overwrites for the options pages.
CObjConfigContainer DemoUnit() {
    CObjConfigContainer c;
    auto unit = std::make_shared<CObjConfigDevice>();
    unit->SetByte(0, 2);
    unit->SetByte(2, 2);
    unit->SetByte(9, 17);
    unit->SetString(1, "Press 7");
    c.m_spConfigDevice = unit;
    auto gui = std::make_shared<CObjConfigGUI>(0);
    gui->SetByte(20, 15);
    c.Record(0, CObjConfigContainer::kSlotGUI) = gui;
    return c;
}

// The object is static because SetNetworkSettings keeps only its address while the pages are
// drawn. Its values are assigned again at each call, so a second rendering starts from the same
// two adapters.
platform::FakeNetworkSettings& DemoNetwork() {
    static platform::FakeNetworkSettings net;
    net.adapters[0] = {"enp1s0", "192.168.10.20", "255.255.255.0", "192.168.10.1", "192.168.10.1", 0, 5, 0,
                       "00:11:22:33:44:55"};
    net.adapters[1] = {"enp2s0", "", "", "", "", 1, 2, 1, "00:11:22:33:44:56"};
    return net;
}

platform::FakeSystemInfo& DemoSystem() {
    static platform::FakeSystemInfo info;
    info.osName = "Debian GNU/Linux 12 (bookworm)";
    info.installDate = "20260105";
    info.board = {"Vexum", "PanelBoard", "2"};
    info.usb = std::vector<platform::UsbDeviceId>{{0x04D8, 0x0C02, 0x0100}};
    info.font = true;
    // The ull suffix matters: 8 << 30 does not fit a 32-bit int, while 8ull << 30 gives 8 GiB in
    // bytes.
    info.memory = platform::MemoryState{8ull << 30, 23};
    info.disk = platform::DiskState{120ull << 30, 80ull << 30};
    return info;
}

// A negative control id marks a widget without a number and is skipped. isVisibleTo asks whether
// the widget would show once its window does, so the test also works for a window that is not on
// the screen.
void Collect(const QWidget& root, std::set<int>& ids) {
    for (const QWidget* w : root.findChildren<QWidget*>()) {
        const int id = ui::Dialog::ControlId(w);
        if (id >= 0 && w->isVisibleTo(root.window())) ids.insert(id);
    }
}

// The `after` step runs once the controls exist and before the picture, so it can push values into
// the page. The rounds of event processing let posted work and layout finish before the grab.
// Control ids are collected before EndDialog, while the page is still in the state that was drawn.
template <class Page>
ScreenShot Take(const QString& name, Page& page, std::function<void(Page&)> after = {}) {
    page.Create();
    if (after) after(page);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    ScreenShot s{name, page.grab().toImage(), {}, ui::OffPanel(page)};
    Collect(page, s.shownControls);
    page.EndDialog(ui::IDOK);
    return s;
}

}  // namespace

// Each page lives in its own block and is destroyed before the next one is built.
std::vector<ScreenShot> RenderScreens() {
    platform::SetNetworkSettings(&DemoNetwork());
    platform::SetSystemInfo(&DemoSystem());
    CObjConfigContainer unit = DemoUnit();
    stUserRecord admin;
    admin.bytes[stUserRecord::kAllRights] = 1;
    std::vector<ScreenShot> shots;
    {
        CToolBox tools;
        tools.m_nUnitMode = 2;
        tools.m_pConfigContainer = &unit;
        tools.m_pUserRecord = &admin;
        shots.push_back(Take<CToolBox>("tools", tools));
    }
    {
        CDlgTuneMode banner;
        banner.SetCyclesToRun(10);
        shots.push_back(Take<CDlgTuneMode>("setup-banner", banner));
    }
    {
        CAbout about;
        about.m_nUnitMode = 2;
        about.m_pConfigContainer = &unit;
        about.m_bAdvancedAllowed = 1;
        shots.push_back(Take<CAbout>("about", about));
    }
    {
        CDlgSystemInfo info;
        info.m_strDaqLine = "DAQ: Vexum - Firmware version 17";
        info.m_strFirewall = "Windows Firewall: Unknown";
        shots.push_back(Take<CDlgSystemInfo>("system-info", info, [](CDlgSystemInfo& d) {
            // The page fills its text after it opens. The loop waits until the text no longer
            // starts with "Retrieving", for at most 50 rounds with a sleep of 20 ms each, so at
            // least a second; after that the picture is taken as it stands.
            for (int i = 0; i < 50 && d.GetDlgItemText(CDlgSystemInfo::IDC_TEXT).startsWith("Retrieving"); ++i) {
                QApplication::processEvents(QEventLoop::AllEvents, 20);
                QThread::msleep(20);
            }
        }));
    }
    {
        CAdvanced advanced;
        advanced.m_pUserRecord = &admin;
        advanced.m_pConfigContainer = &unit;
        shots.push_back(Take<CAdvanced>("advanced", advanced));
    }
    for (uint8_t type : {uint8_t(1), uint8_t(20)}) {
        // The KRM unit shows the VR errors box, the TDM unit its analysis group.
        CObjConfigContainer machine = DemoUnit();
        // A fresh unit is built for each type, because writing the type into the shared unit's
        // device record would change the pages drawn after this one.
        machine.m_spConfigDevice->SetByte(0, type);
        CDlgOptions options;
        stSaveCurveDataOptions save{1, "/var/lib/strivel/SaveData/Data.txt"};
        options.m_pConfigContainer = &machine;
        options.m_pUserRecord = &admin;
        options.m_pSaveCurve = &save;
        shots.push_back(Take<CDlgOptions>(type == 1 ? "options-krm" : "options-tdm", options));
    }
    {
        CDlgOptionsAdmin adminPage;
        adminPage.m_pConfigContainer = &unit;
        shots.push_back(Take<CDlgOptionsAdmin>("admin-options", adminPage));
    }
    {
        CDlgSetDateNetwork network;
        network.m_pConfigContainer = &unit;
        shots.push_back(Take<CDlgSetDateNetwork>("date-network", network));
    }
    {
        auto record = std::make_shared<stBarcode>();
        record->partProfilePrefix = "PP";
        record->userPrefix = "UR";
        record->enabled = 1;
        CDlgBarcodeOptions barcode(nullptr, nullptr, record);
        shots.push_back(Take<CDlgBarcodeOptions>("barcode-options", barcode));
    }
    {
        CDlgHeadroom headroom;
        headroom.m_nChannelCount = 2;
        shots.push_back(Take<CDlgHeadroom>("headroom", headroom, [](CDlgHeadroom& p) {
            p.SetValues(0, 100, 90);
            p.SetValues(1, 250, 240);
        }));
    }
    {
        CDlgCPK cpk;
        cpk.m_nChannelCount = 2;
        cpk.m_nMachineType = 20;
        shots.push_back(Take<CDlgCPK>("cpk", cpk, [](CDlgCPK& p) {
            p.SetValues(0, 1.52, 1.61, 1.40, 0);
            // The second channel shows how the page looks without a result, beside a first channel
            // that has one.
            p.SetValues(1, 0, 0, 0, CDlgCPK::kNoResult);
        }));
    }
    {
        CDlgIOStatus io;
        io.m_nHardware = 2;
        io.m_nGain1 = 2;
        shots.push_back(Take<CDlgIOStatus>("io-status", io, [](CDlgIOStatus& p) {
            p.SetInputs(0x05);
            p.SetOutput(1, true);
        }));
    }
    {
        CDlgAdvanceIO io;
        io.m_nHardware = 2;
        shots.push_back(Take<CDlgAdvanceIO>("advanced-io", io, [](CDlgAdvanceIO& p) { p.SetOutputStatus(0x03); }));
    }
    {
        CDlgRealTimeDataSettings serial;
        serial.m_pConfigContainer = &unit;
        // A fixed port list keeps the picture independent of the serial ports of the machine that
        // draws it.
        serial.m_fnListPorts = [] { return std::vector<uint8_t>{1, 2, 10}; };
        shots.push_back(Take<CDlgRealTimeDataSettings>("real-time-serial", serial));
    }
    platform::SetNetworkSettings(nullptr);
    platform::SetSystemInfo(nullptr);
    return shots;
}

}  // namespace toolbox
