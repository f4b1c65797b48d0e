/*
 * Shows the progress of an update while CSystemUpdater runs on a worker thread. OnInitDialog posts
 * UM_START, whose handler starts the worker; from there the worker touches no control itself but
 * reports by messages, whose handlers move the bar, show texts and take the result. UM_DONE comes
 * last: it joins the worker, sets the result flags and closes the window, or on failure leaves it
 * open with the Close button.
 */
#include "StrivelUpdate/StrivelUpdateDlg.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "Platform/Ui/Fonts.h"

namespace {

struct MessagePayload : ui::MessagePayload {
    QString title, text;
};

// Scales layout units to pixels by 3/2 across and 13/8 down. Multiplying before dividing keeps the
// fraction until the end: (10, 190, 314, 14) gives (15, 308, 471, 22).
QRect Dlu(int x, int y, int w, int h) { return QRect(x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8); }

}  // namespace

CStrivelUpdateDlg::CStrivelUpdateDlg(UpdaterPaths paths, maintenance::Host host, ShowMessage show)
    : m_paths(std::move(paths)), m_host(std::move(host)), m_show(std::move(show)) {
    setWindowFlag(Qt::FramelessWindowHint);
    SetClientSize(334 * 3 / 2, 246 * 13 / 8);
    auto* text = new QLabel("Updating Strivel\n\nDo not unplug USB Drive\n\nDo not turn off power");
    text->setAlignment(Qt::AlignCenter);
    text->setFont(QFont("Arial", 16));
    AddControl(IDC_TEXT, text, Dlu(10, 90, 314, 90));
    auto* bar = new QProgressBar;
    bar->setRange(0, kUpdateSteps);
    bar->setValue(0);
    AddControl(IDC_PROGRESS, bar, Dlu(10, 190, 314, 14));
    auto* close = new QPushButton("Close");
    close->setFont(QFont("Arial", 16));
    AddControl(ui::IDOK, close, Dlu(132, 214, 70, 24));
    // Hidden until UM_DONE, as the worker uses this dialog until then.
    ShowItem(ui::IDOK, false);

    Messages().On(UM_START, [this](ui::Message&) -> ui::LRESULT {
        m_worker.Start("UpdateWorker", [this] {
            UpdaterUi uiHooks;
            uiHooks.step = [this] { ui::PostMessage(this, UM_STEP); };
            uiHooks.message = [this](const std::string& title, const std::string& text) {
                auto payload = std::make_unique<MessagePayload>();
                payload->title = QString::fromStdString(title);
                payload->text = QString::fromStdString(text);
                ui::SendMessage(this, UM_MESSAGE, 0, 0, std::move(payload));
            };
            // The updater works on its own copies of the paths and the host, but the hooks capture
            // this dialog, which must therefore outlive the worker.
            CSystemUpdater updater(m_paths, m_host, uiHooks);
            const bool ok = updater.Run();
            ui::PostMessage(this, UM_DONE, ok ? 1 : 0);
        });
        return 0;
    });
    Messages().On(UM_STEP, [this](ui::Message&) -> ui::LRESULT {
        auto* bar = Item<QProgressBar>(IDC_PROGRESS);
        // Held at the maximum, so a step too many does not leave the bar's range.
        bar->setValue(std::min(bar->value() + 1, bar->maximum()));
        return 0;
    });
    Messages().On(UM_MESSAGE, [this](ui::Message& m) -> ui::LRESULT {
        auto* p = static_cast<MessagePayload*>(m.payload.get());
        if (p && m_show) m_show(p->title, p->text);
        return 0;
    });
    Messages().On(UM_DONE, [this](ui::Message& m) -> ui::LRESULT {
        // The worker posts UM_DONE before its function has returned, with the updater still to be
        // destroyed; joining waits for that before the dialog may close.
        m_worker.Join();
        m_bFinished = true;
        m_bSucceeded = m.wParam == 1;
        ShowItem(ui::IDOK, true);
        if (m_bSucceeded) {
            SetDlgItemText(IDC_TEXT, "Update Complete.");
            EndDialog(ui::IDOK);
        } else {
            SetDlgItemText(IDC_TEXT, "Update Failed.\n\nPlease contact Vexum Inc.");
        }
        return 0;
    });
}

// Keeps the members alive until the worker is done with them. It also runs after UM_DONE has
// joined, or when no worker was started, so Join must accept both.
CStrivelUpdateDlg::~CStrivelUpdateDlg() { m_worker.Join(); }

bool CStrivelUpdateDlg::OnInitDialog() {
    SetTopmost(true);
    // Posted, so that the worker starts from the message handler and not in the middle of the
    // dialog's setup.
    ui::PostMessage(this, UM_START);
    return true;
}
