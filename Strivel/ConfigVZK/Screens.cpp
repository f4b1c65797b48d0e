/*
 * Builds a demonstration unit in memory and takes pictures of the configuration window, its pages
 * and three separate dialogs. RenderScreens opens the pages one after another; Take lets pending
 * events run, grabs the widget and has Collect list the visible controls. The same unit serves
 * both windows and some of its values are changed between pictures, so a change is put back before
 * later pages depend on it. A full run gives 17 pictures; four of them are left out if the
 * expected page is not there.
 */
#include "Strivel/ConfigVZK/Screens.h"

#include <QApplication>

#include <functional>
#include <memory>

#include "Platform/Ui/ScreenFit.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjConfigLearnRef.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Shared/Records/ObjConfigSC.h"
#include "Strivel/ConfigVZK/ConfigVZK.h"
#include "Strivel/ConfigVZK/DlgSigma.h"
#include "Strivel/ConfigVZK/KRMSignatureAnalysis.h"
#include "Strivel/ConfigVZK/RestartingDialog.h"
#include "Strivel/ConfigVZK/SigAnalysis.h"
#include "Strivel/ConfigVZK/SigCapture1.h"
#include "Strivel/ConfigVZK/SigCapture2.h"
#include "Strivel/ConfigVZK/DlgBatchOptions.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Shared/Records/ObjConfigMachineIO.h"
#include "Shared/Records/ObjConfigPartProfile.h"

namespace config {

namespace {

// Fills both channels with the same values except for the measure mode, 1 on the first and 2 on
// the second, so that capture by time and by distance can both be shown.
CObjConfigContainer DemoUnit() {
    CObjConfigContainer c;
    for (int ch = 0; ch < 2; ++ch) {
        auto post = std::make_shared<CObjConfigPostAnalysis>(ch, 1);
        post->m_Block.cdaLimit = 125;
        post->m_Block.regionFrom[0] = 150;
        post->m_Block.regionTo[0] = 400;
        post->m_Block.regionTo[1] = 700;
        post->m_Block.regionTo[2] = 950;
        for (int r = 0; r < 3; ++r) {
            post->m_Block.cdaWeight[r] = 300;
            post->m_Block.cdaNegFactor[r] = post->m_Block.cdaPosFactor[r] = 10;
        }
        c.Record(ch, CObjConfigContainer::kSlotPostAnalysis) = post;
        auto time = std::make_shared<CObjConfigSCTime>(ch);
        time->m_Block.common.measureMode = ch == 0 ? 1 : 2;
        time->m_Block.triggerLevel = 100;
        time->m_Block.filter = 2;
        time->m_Block.preTrigger = 50;
        time->m_Block.duration = 800;
        time->m_Block.alignmentType = 1;
        time->m_Block.alignmentLevel = 500;
        c.Record(ch, CObjConfigContainer::kSlotTime) = time;
        auto distance = std::make_shared<CObjConfigSCDistance>(ch);
        distance->m_Block.resolution = 0.1;
        distance->m_Block.captureStop = 9.5;
        c.Record(ch, CObjConfigContainer::kSlotDistance) = distance;
        auto learn = std::make_shared<CObjConfigLearnRef>(ch);
        learn->m_nMaxLearnVariation = 50;
        learn->m_nMinLearnSamples = 3;
        learn->m_nMaxLearnSamples = 8;
        learn->m_nProcessDeviation = 30;
        learn->m_nRecalcLimit = 80;
        learn->m_nLearnTimeout = 120;
        c.Record(ch, CObjConfigContainer::kSlotLearn) = learn;
        c.Record(ch, CObjConfigContainer::kSlotGUI) = std::make_shared<CObjConfigGUI>(ch);
        auto options = std::make_shared<CObjConfigPartProfileOptions>();
        options->m_nIndex = ch;
        options->m_Block.enableBits = 0x03;
        options->m_Block.componentKind[0] = 1;
        options->m_Block.charClass[0] = 2;
        options->m_Block.charCount[0] = 12;
        c.m_spPartProfileOptions[size_t(ch)] = options;
    }
    auto inputs = std::make_shared<CObjConfigMachineInputs>();
    // Only inputs 0 and 1 are given a function here; the others stay as the new record has them.
    inputs->SetInput(0, MI_IN_FIRING_PULSE, 0, 1000, 0);
    inputs->SetInput(1, MI_IN_LEARN_ALL, 1, 500, 0);
    c.m_spMachineInputs = inputs;
    auto outputs = std::make_shared<CObjConfigMachineOutputs>();
    outputs->Set(0, CObjConfigMachineOutputs::kFunction, MI_OUT_FAIL);
    outputs->SetDuration(0, 250);
    c.m_spMachineOutputs = outputs;
    auto unit = std::make_shared<CObjConfigDevice>();
    unit->SetByte(0, 1);
    unit->SetByte(2, 2);  // the maker's box: the learn gain is offered
    c.m_spConfigDevice = unit;
    return c;
}

// The numbers go into a set, so one used both by the window and by a page is listed once. Widgets
// with a negative id are skipped.
void Collect(const QWidget& root, std::set<int>& ids) {
    for (const QWidget* w : root.findChildren<QWidget*>()) {
        const int id = ui::Dialog::ControlId(w);
        // Visibility is judged up to the window, so a control inside a hidden page is left out
        // even if it is not hidden itself.
        if (id >= 0 && w->isVisibleTo(root.window())) ids.insert(id);
    }
}

ScreenShot Take(const QString& name, QWidget& w) {
    // Events handled in one pass can post new ones, such as a zero timer; the further passes
    // handle these before the picture is grabbed.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    ScreenShot s{name, w.grab().toImage(), {}, ui::OffPanel(w)};
    Collect(w, s.shownControls);
    return s;
}

}  // namespace

std::vector<ScreenShot> RenderScreens() {
    std::vector<ScreenShot> shots;
    CObjConfigContainer unit = DemoUnit();
    stLoggedUserBlock user;
    user.record.bytes[stUserRecord::kMostRights] = 1;
    user.fromDrive = 1;

    CConfigVZK window;
    window.Prepare(&unit, 0, &user, 0);
    window.show();
    shots.push_back(Take("window-learn", window));

    window.OpenPage(CConfigVZK::IDC_ANALYSIS);
    auto* analysis = dynamic_cast<CDlgKRMSignatureAnalysis*>(window.CurrentPage());
    shots.push_back(Take("analysis-basic", window));
    if (analysis) {
        // Sent, not posted, so the sub-page has changed before the picture is taken.
        ui::SendMessage(analysis, CDlgKRMSignatureAnalysis::kToggleSubPage);
        shots.push_back(Take("analysis-advanced", window));
    }
    window.OpenPage(CConfigVZK::IDC_CAPTURE_TYPE);
    shots.push_back(Take("capture-time", window));
    if (window.CurrentPage()) {
        window.CurrentPage()->OnCommand(CSigCapture2::IDC_CHANNEL);  // channel 2 captures by distance
        shots.push_back(Take("capture-distance", window));
    }

    window.OpenPage(CConfigVZK::IDC_CAPTURE);
    shots.push_back(Take("sensor-basic", window));
    if (auto* sensor = dynamic_cast<CSigCapture1*>(window.CurrentPage())) {
        ui::SendMessage(sensor, CDlgSensorConfigBasic::kSwitchSubPage, 0, 0);
        shots.push_back(Take("sensor-advanced", window));
    }
    unit.m_spConfigDevice->SetByte(100, 1);  // a sequence of references
    window.OpenPage(CConfigVZK::IDC_MULTI_REFERENCE);
    shots.push_back(Take("multi-reference", window));
    // Back to 0, so the pages that follow see a unit without a sequence.
    unit.m_spConfigDevice->SetByte(100, 0);
    window.OpenPage(CConfigVZK::IDC_COUNTERS);
    shots.push_back(Take("counters", window));
    window.OpenPage(CConfigVZK::IDC_PART_FILE);
    shots.push_back(Take("part-file", window));
    // The type has to be set before the page is opened, since it decides which analysis page the
    // same button leads to.
    unit.m_spConfigDevice->SetByte(0, 10);  // a TDM unit: the analysis page of regions
    window.OpenPage(CConfigVZK::IDC_ANALYSIS);
    if (auto* regions = dynamic_cast<CSigAnalysis*>(window.CurrentPage())) {
        regions->ChooseMethod(0, CSigAnalysis::kBox);
        regions->ChooseMethod(2, CSigAnalysis::kPeak);
        shots.push_back(Take("analysis-regions", window));
        // The two method choices above are for the picture only and are not to count as unsaved
        // changes.
        regions->SetModified(false);
    }
    unit.m_spConfigDevice->SetByte(0, 1);
    window.hide();

    CConfigVZK machine;
    // Machine mode is chosen before Prepare and changes what the same buttons open: IDC_CAPTURE
    // leads to the inputs page instead of the sensor page.
    machine.SetMachineMode();
    machine.Prepare(&unit, 0, &user, 0);
    machine.show();
    shots.push_back(Take("machine-outputs", machine));
    machine.OpenPage(CConfigVZK::IDC_CAPTURE);
    shots.push_back(Take("machine-inputs", machine));
    machine.OpenPage(CConfigVZK::IDC_PART_FILE);
    shots.push_back(Take("io-settings", machine));
    machine.hide();

    CDlgBatchOptions batch(nullptr, nullptr);
    batch.SetChannelRecord(unit.m_spPartProfileOptions[0], 0);
    batch.SetChannelRecord(unit.m_spPartProfileOptions[1], 1);
    // Create shows the dialog without waiting for an answer, where DoModal would hold up the run.
    batch.Create();
    shots.push_back(Take("batch-options", batch));
    batch.hide();

    config::AnalysisBody body{};
    body[config::body::kSigmaOn] = 1;
    config::SetU16(body, config::body::kSigmaMin, 30);
    body[config::body::kSigmaLimit] = 35;
    config::SetU16(body, config::body::kSigmaSamples, 16);
    body[config::body::kSigmaCycles] = 5;
    CDlgSigma sigma(nullptr, nullptr, &body);
    sigma.Create();
    shots.push_back(Take("sigma", sigma));
    sigma.hide();

    // This control refuses the restart, so taking the picture does not restart the machine, and
    // the notice stays up to be grabbed. The request itself runs during the event passes in Take.
    // The dialog keeps the pointer, so the control is declared first and outlives it.
    platform::RecordingSystemControl refusing(false);
    CRestartingDialog restart(nullptr, &refusing);
    restart.Create();
    shots.push_back(Take("restart", restart));
    restart.hide();
    return shots;
}

}  // namespace config
