#pragma once

// The dialog base of every screen: controls found by their numbers, a modal
// run that returns a result code, modeless windows, timers by id, window
// messages, and a background painted through the device context.

#include <QColor>
#include <QDialog>
#include <QPointer>

#include <map>
#include <memory>

#include "Platform/Export.h"
#include "Platform/Ui/DeviceContext.h"
#include "Platform/Ui/Messages.h"
#include "Platform/Ui/Timers.h"

class QAbstractButton;

namespace ui {

// Result codes of a modal run and the control numbers of the standard buttons.
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

class STRIVEL_API Dialog : public QDialog {
    Q_OBJECT
public:
    explicit Dialog(QWidget* parent = nullptr);
    ~Dialog() override;

    // Initialises the dialog, runs it modally and returns the code EndDialog gave.
    int DoModal();
    // Initialises and shows the dialog without waiting (a modeless window).
    bool Create();
    // Ends a modal run (or hides a modeless window) with `result`.
    void EndDialog(int result);
    bool IsRunning() const { return m_running; }
    // Ends every modal run under way with `result`, the latest first.
    static void EndEveryModalRun(int result);

    // Control `id`: owned by the dialog as a child widget, placed at `rect`
    // (pixels) when the rectangle is not empty. A button's click calls OnCommand(id).
    QWidget* AddControl(int id, QWidget* control, const QRect& rect = QRect());
    QWidget* GetDlgItem(int id) const;
    template <class T>
    T* Item(int id) const { return qobject_cast<T*>(GetDlgItem(id)); }
    // The number a control was added under, or -1.
    static int ControlId(const QWidget* control);

    void SetDlgItemText(int id, const QString& text);
    QString GetDlgItemText(int id) const;
    void EnableItem(int id, bool enable);
    void ShowItem(int id, bool show);

    // Window timers: OnTimer(id) on every expiry.
    void SetTimer(int id, int milliseconds) { m_timers.Set(id, milliseconds); }
    bool KillTimer(int id) { return m_timers.Kill(id); }
    const TimerSet& Timers() const { return m_timers; }

    MessageMap& Messages() { return MessageMap::Of(this); }

    // The colour the background is erased with; an invalid colour leaves the style's.
    void SetBackgroundColour(QColor colour);
    QColor BackgroundColour() const { return m_background; }
    // Keeps the window above all others (or not), without moving it.
    void SetTopmost(bool topmost);
    // The client area's size in pixels.
    void SetClientSize(int width, int height);

    // The dialog's handling of a command from control `id` (a click): the
    // default ends the dialog on IDOK and IDCANCEL through OnOK and OnCancel.
    virtual void OnCommand(int id);

protected:
    virtual bool OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    // The window's close box; the default cancels.
    virtual void OnClose();
    virtual void OnTimer(int id);
    // Erases the background (true when it did); the default fills the background colour.
    virtual bool OnEraseBkgnd(DeviceContext& dc);
    virtual void OnPaint(DeviceContext& dc);

    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void accept() override;

private:
    void ConnectCommand(int id, QAbstractButton* button);

    std::map<int, QPointer<QWidget>> m_controls;
    TimerSet m_timers;
    QColor m_background;
    bool m_running = false;
    bool m_ending = false;
};

}  // namespace ui
