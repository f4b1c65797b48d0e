/*
 * Shows a modal banner that counts set-up strokes while a worker thread takes commands from a
 * queue filled elsewhere. Run starts the worker beside the modal loop; Work raises the atomic
 * count and posts a message, so the label is changed by the message handler and not by the worker.
 * When the count reaches the target, the worker posts IDOK, which ends the modal loop, and Run
 * then stops and joins it. The queue pointer has its own mutex because it can be handed over while
 * the worker is polling.
 */
#include "Strivel/ToolBox/DlgTuneMode.h"

#include <QLabel>

#include <chrono>

#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/PictureButton.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Strivel/ToolBox/ToolBoxCommon.h"

namespace {

const QColor kBannerBlue(0, 176, 240);
constexpr unsigned kCounterChanged = ui::WM_USER + 0x3A1;
constexpr auto kPoll = std::chrono::milliseconds(10);

}  // namespace

CDlgTuneMode::CDlgTuneMode(QWidget* parent) : CDlgLangBase(parent) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    SetTopmost(true);
    SetBackgroundColour(kBannerBlue);
    SetClientSize(464, 288);
    m_pTitle = new QLabel("SET-UP MODE");
    m_pTitle->setAlignment(Qt::AlignCenter);
    AddControl(IDC_TITLE, m_pTitle, QRect(10, 10, 444, 70));
    m_pCounter = new QLabel("0/5");
    m_pCounter->setAlignment(Qt::AlignCenter);
    AddControl(IDC_COUNTER, m_pCounter, QRect(10, 85, 444, 120));
    AddControl(ui::IDOK, new ui::PictureButton("OK"), QRect(182, 215, 100, 60));
    toolbox::InstallPostedCommands(*this);
    // The count travels in wParam, so each posted stroke shows its own number even if the worker
    // has already counted further.
    Messages().On(kCounterChanged, [this](ui::Message& m) -> ui::LRESULT {
        m_pCounter->setText(CounterText(int(m.wParam)));
        return 0;
    });
}

CDlgTuneMode::~CDlgTuneMode() {
    // Destroying a joinable std::thread ends the program, so the worker is stopped and joined here
    // as well. After a completed Run it is already joined and this does nothing.
    m_bStop = true;
    if (m_worker.joinable()) m_worker.join();
}

void CDlgTuneMode::SetCommandQueue(std::shared_ptr<CommandQueue> queue) {
    std::lock_guard lock(m_queueMutex);
    m_spQueue = std::move(queue);
}

QString CDlgTuneMode::CounterText(int done) const { return QString::asprintf("%d/%d", done, int(m_nCyclesToRun)); }

bool CDlgTuneMode::OnInitDialog() {
    toolbox::SetButtonImage(*this, ui::IDOK, toolbox::kImageOk);
    m_pTitle->setFont(ui::MakeFont(45, 400, "MS Shell Dlg"));
    m_pCounter->setFont(ui::MakeFont(90, 400, "MS Shell Dlg"));
    m_pTitle->setText(LanguageText(kTextTitle, "SET-UP MODE"));
    m_pCounter->setText(CounterText(m_nCyclesDone.load()));
    return true;
}

bool CDlgTuneMode::OnEraseBkgnd(ui::DeviceContext& dc) {
    dc.FillSolidRect(rect(), kBannerBlue);
    return true;
}

void CDlgTuneMode::OnCommand(int id) {
    if (id == ui::IDOK && !IsRunning()) return;  // a late close from the worker finds no window
    CDlgLangBase::OnCommand(id);
}

void CDlgTuneMode::Show(bool show) {
    // Zero opacity leaves the window open, so it must also let mouse events through, or the
    // invisible banner would still catch clicks.
    setWindowOpacity(show ? 1.0 : 0.0);
    setAttribute(Qt::WA_TransparentForMouseEvents, !show);
}

void CDlgTuneMode::Run() {
    // The flag is still set from an earlier run and has to be cleared before the thread starts, or
    // the new worker would leave its loop at once.
    m_bStop = false;
    m_worker = std::thread([this] { Work(); });
    DoModal();
    m_bStop = true;
    // The banner is never destroyed while its worker still runs: wait until it has ended.
    if (m_worker.joinable()) m_worker.join();
}

void CDlgTuneMode::Work() {
    std::shared_ptr<CCmdBase> cmd;
    while (!m_bStop) {
        std::shared_ptr<CommandQueue> queue;
        {
            // The lock covers just the pointer copy. The copy keeps the queue alive while it is
            // drained, even if SetCommandQueue replaces it meanwhile.
            std::lock_guard lock(m_queueMutex);
            queue = m_spQueue;
        }
        // The queue is emptied at every pass; the worker sleeps only when it is empty.
        while (queue && queue->try_dequeue(cmd)) {
            // A held press reports each stroke as a held cycle; the unit's
            // other mode notices are no strokes.
            if (cmd && cmd->Code() == CMD_MODE && !cmd->Payload().empty() && cmd->Payload()[0] == MODE_HELD_CYCLE) {
                // The worker is the one writer of the count, so reading it and storing it back in
                // two steps loses no stroke.
                const uint8_t done = uint8_t(m_nCyclesDone.load() + 1);
                m_nCyclesDone = done;
                ui::PostMessage(this, kCounterChanged, done, 0);
            }
            // This test stands outside the stroke check, so a command taken after the target is
            // reached posts the close again. With a target of 5, the fifth stroke posts the count
            // 5 first and then IDOK.
            if (m_nCyclesDone.load() >= m_nCyclesToRun) toolbox::PostCommand(this, ui::IDOK);
            cmd.reset();
        }
        std::this_thread::sleep_for(kPoll);
    }
}
