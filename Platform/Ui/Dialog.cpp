/*
 * Runs QDialog windows with numbered controls and command handlers. AddControl() files a control
 * under its id and wires buttons to OnCommand(), where clicks, Enter, Escape and Qt's accept() and
 * reject() meet; IDOK and IDCANCEL go on to OnOK() and OnCancel(), which end in EndDialog(). A
 * close event joins the cancel path through OnClose(). DoModal() enters its run in a list shared
 * by the dialogs, so that EndEveryModalRun() can end them when the program closes.
 */
#include "Platform/Ui/Dialog.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <vector>

#include "Platform/Ui/Closing.h"
#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/WindowStack.h"

namespace ui {

namespace {
const char kControlIdProperty[] = "controlId";

// The dialogs whose modal run is under way, the earliest first.
std::vector<QPointer<Dialog>>& ModalRuns() {
    static std::vector<QPointer<Dialog>> runs;
    return runs;
}
}  // namespace

Dialog::Dialog(QWidget* parent) : QDialog(parent), m_timers([this](int id) { OnTimer(id); }, this) {
    setFont(DialogFont());
    WindowStack::Install();
}

Dialog::~Dialog() = default;

int Dialog::DoModal() {
    // A program that is closing shows no further window.
    if (CloseRequested()) return IDCANCEL;
    OnInitDialog();
    m_running = true;
    // Cleared for each run: a dialog ended before would otherwise accept a close event without
    // asking OnClose().
    m_ending = false;
    ModalRuns().emplace_back(this);
    const int result = exec();
    auto& runs = ModalRuns();
    runs.erase(std::remove(runs.begin(), runs.end(), QPointer<Dialog>(this)), runs.end());
    m_running = false;
    m_timers.KillAll();
    // A close request that arrives during the run overrides even an IDOK result.
    return CloseRequested() ? IDCANCEL : result;
}

void Dialog::EndEveryModalRun(int result) {
    // A copy, because ending a run can set off handlers that change the list; a dialog destroyed
    // meanwhile reads as null.
    const std::vector<QPointer<Dialog>> runs = ModalRuns();
    for (auto it = runs.rbegin(); it != runs.rend(); ++it)
        if (*it && (*it)->m_running) (*it)->EndDialog(result);
}

bool Dialog::Create() {
    OnInitDialog();
    m_ending = false;
    show();
    return true;
}

void Dialog::EndDialog(int result) {
    // Set before done(), so that a close event sent while the dialog ends is accepted instead of
    // starting another cancel.
    m_ending = true;
    // Not accept() or reject(): those are overridden to go through OnCommand() and would lead back
    // here.
    QDialog::done(result);
}

QWidget* Dialog::AddControl(int id, QWidget* control, const QRect& rect) {
    control->setParent(this);
    control->setProperty(kControlIdProperty, id);
    control->setObjectName(QString("ctl%1").arg(id));
    if (!rect.isEmpty()) control->setGeometry(rect);
    m_controls[id] = control;
    if (auto* button = qobject_cast<QAbstractButton*>(control)) ConnectCommand(id, button);
    return control;
}

void Dialog::ConnectCommand(int id, QAbstractButton* button) {
    connect(button, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
}

QWidget* Dialog::GetDlgItem(int id) const {
    auto it = m_controls.find(id);
    return it != m_controls.end() ? it->second.data() : nullptr;
}

int Dialog::ControlId(const QWidget* control) {
    if (!control) return -1;
    const QVariant id = control->property(kControlIdProperty);
    return id.isValid() ? id.toInt() : -1;
}

void Dialog::SetDlgItemText(int id, const QString& text) {
    QWidget* control = GetDlgItem(id);
    if (!control) return;
    // Each kind of control keeps its text in its own property.
    if (control->metaObject()->indexOfProperty("text") >= 0)
        control->setProperty("text", text);
    else if (control->metaObject()->indexOfProperty("plainText") >= 0)
        control->setProperty("plainText", text);
    else if (control->metaObject()->indexOfProperty("currentText") >= 0)
        control->setProperty("currentText", text);
    else
        control->setWindowTitle(text);
}

QString Dialog::GetDlgItemText(int id) const {
    QWidget* control = GetDlgItem(id);
    if (!control) return QString();
    // Same order as in SetDlgItemText(), so a text is read back from the property it was written
    // to: QLineEdit uses text, QPlainTextEdit plainText, QComboBox currentText.
    for (const char* name : {"text", "plainText", "currentText"})
        if (control->metaObject()->indexOfProperty(name) >= 0) return control->property(name).toString();
    return control->windowTitle();
}

void Dialog::EnableItem(int id, bool enable) {
    if (QWidget* control = GetDlgItem(id)) control->setEnabled(enable);
}

void Dialog::ShowItem(int id, bool show) {
    if (QWidget* control = GetDlgItem(id)) control->setVisible(show);
}

void Dialog::SetBackgroundColour(QColor colour) {
    m_background = colour;
    update();
}

void Dialog::SetTopmost(bool topmost) {
    // Read before the flags change, since afterwards isVisible() is false.
    const bool visible = isVisible();
    const QRect where = geometry();
    setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
    // Changing the flags hides a shown window; show it again where it was.
    if (visible) {
        setGeometry(where);
        show();
        raise();
    }
}

void Dialog::SetClientSize(int width, int height) { setFixedSize(width, height); }

void Dialog::OnCommand(int id) {
    if (id == IDOK) OnOK();
    else if (id == IDCANCEL) OnCancel();
}

bool Dialog::OnInitDialog() { return true; }
void Dialog::OnOK() { EndDialog(IDOK); }
void Dialog::OnCancel() { EndDialog(IDCANCEL); }
void Dialog::OnClose() { OnCancel(); }
void Dialog::OnTimer(int) {}

bool Dialog::OnEraseBkgnd(DeviceContext& dc) {
    if (!m_background.isValid()) return false;
    dc.FillSolidRect(rect(), m_background);
    return true;
}

void Dialog::OnPaint(DeviceContext&) {}

void Dialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Declared after the painter so that it is destroyed first: its destructor restores the
    // painter's state.
    DeviceContext dc(painter);
    OnEraseBkgnd(dc);
    OnPaint(dc);
}

void Dialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        OnCommand(IDCANCEL);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter is the OK button's click, while that button can be pressed.
        if (QWidget* ok = GetDlgItem(IDOK); ok && ok->isEnabled() && ok->isVisible()) OnCommand(IDOK);
        // Enter stops here even when OK cannot be pressed; QDialog would otherwise click its
        // default button.
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void Dialog::closeEvent(QCloseEvent* event) {
    // Only a dialog already ending, or a closing program, lets the window close directly;
    // otherwise the event is refused and OnClose() decides.
    if (m_ending || CloseRequested()) {
        event->accept();
        return;
    }
    event->ignore();
    OnClose();
}

// Qt's own ways of dismissing a dialog take the same path as the Cancel button.
void Dialog::reject() { OnCommand(IDCANCEL); }

void Dialog::accept() { OnCommand(IDOK); }

}  // namespace ui
