/*
 * Builds the bar's controls by number, turns each click into a posted message and repaints
 * captions, visibility and enabled state from the channel data. Clicks arrive in Press, which
 * posts to the main window for log files, logging and stepping, and to the view for comments and
 * the player. Player, remote and auto-advance flags live here, while pause, logging and log
 * positions are read from m_pData, which may be null. Refresh does not run by itself after those
 * change, so the code that changes them has to call it. The constructor must have made the
 * controls before any other method runs, because many use Item's result unchecked.
 */
#include "Strivel/Strivel/View/LogToolbar.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>

#include <ctime>
#include <memory>

#include "Platform/Ui/ImageRes.h"
#include "Platform/Ui/Messages.h"
#include "Platform/Ui/RepeatButton.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjCurveVZK.h"
#include "Strivel/Strivel/Document/CommDoc.h"

namespace {

const QColor kBackground(211, 227, 250);

// Dialog units of the bar's template (482 x 51) in pixels.
QRect Du(int x, int y, int w, int h) { return QRect(x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8); }

// The unit kinds of the player menu, by the command each gives.
int ChooseFromPlayerMenu(QWidget* button) {
    // exec blocks until the menu closes and gives null when it is dismissed, which becomes 0.
    QMenu menu(button);
    menu.addAction(QStringLiteral("KRM"))->setData(CLogToolbar::kMenuKRM);
    menu.addAction(QStringLiteral("TDM"))->setData(CLogToolbar::kMenuTDM);
    const QAction* chosen = menu.exec(button->mapToGlobal(QPoint(0, button->height())));
    return chosen ? chosen->data().toInt() : 0;
}

}  // namespace

// The controls are all made once here and afterwards only shown, hidden, enabled or relabelled, so
// their numbers stay valid for the bar's whole life.
CLogToolbar::CLogToolbar(QWidget* parent, QObject* mainWindow, QObject* view)
    : CDlgLangBase(parent), m_pMainWindow(mainWindow), m_pView(view) {
    // Plain Qt::Widget makes the bar an embedded child of its parent instead of a separate window.
    setWindowFlags(Qt::Widget);
    // The pane shows the first row only (49 pixels) until the log player
    // opens, so the curve counter sits at the end of the first row, in a bar
    // as wide as the screen.
    setFixedSize(Du(0, 0, 534, 51).size());
    // Du multiplies before it divides, in whole numbers: the open button's (2, 4, 48, 24) becomes
    // x 3, y 6, width 72 and height 39, the 6.5 being cut to 6.
    auto button = [this](int id, const QRect& r, const char* text) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        AddControl(id, b, r);
        connect(b, &QPushButton::clicked, this, [this, id] { Press(id); });
        return b;
    };
    // Previous and next repeat while held; first and last do not.
    auto step = [this](int id, const QRect& r, bool repeats) {
        // The 50 is the starting repeat period; the player button later switches it between 50 and
        // 200.
        ui::PictureButton* b = repeats ? new CRepeatButton(50, this) : new ui::PictureButton(this);
        AddControl(id, b, r);
        connect(b, &QPushButton::clicked, this, [this, id] { Press(id); });
        return b;
    };
    button(kOpen, Du(2, 4, 48, 24), "OPEN\nLOGFILE");
    button(kLogging, Du(52, 4, 48, 24), "START\nLOGGING");
    button(kPause, Du(102, 4, 48, 24), "PAUSE\nCURVE");
    step(kFirst, Du(156, 4, 30, 24), false);
    step(kPrevious, Du(188, 4, 30, 24), true);
    step(kNext, Du(220, 4, 30, 24), true);
    step(kLast, Du(252, 4, 30, 24), false);
    // Without the image resource the step buttons still work, only without pictures. The cast
    // holds because step made all four as PictureButton or a class derived from it.
    if (const auto images = ui::ImageRes::Load()) {
        const std::pair<int, int> pictures[] = {
            {kFirst, kPictureFirst}, {kPrevious, kPicturePrevious}, {kNext, kPictureNext}, {kLast, kPictureLast}};
        for (const auto& [id, picture] : pictures) static_cast<ui::PictureButton*>(Item(id))->SetImage(images.get(), picture);
    }
    button(kJump, Du(286, 4, 48, 24), "JUMP TO\nCURVE")->hide();
    button(kComment, Du(338, 4, 48, 24), "ADD COMMENT")->hide();
    button(kPlayer, Du(390, 4, 44, 24), "Open\nLog\nPlayer")->hide();
    auto* counter = new QLabel(this);
    AddControl(kCounter, counter, Du(436, 4, 96, 24));
    counter->hide();
    button(kSendRun, Du(338, 30, 40, 14), "Send run")->hide();
    button(kSendLearn, Du(380, 30, 40, 14), "Send learn")->hide();
    auto check = [this](int id, const QRect& r, const char* text) {
        auto* c = new QCheckBox(QString::fromUtf8(text), this);
        AddControl(id, c, r);
        // clicked comes from the user and not from setChecked, so SetCheck can move a box without
        // running Press again.
        connect(c, &QCheckBox::clicked, this, [this, id] { Press(id); });
        c->hide();
        return c;
    };
    check(kAutoAdvance, Du(2, 32, 70, 12), "Auto advance every");
    auto* period = new QLineEdit(QStringLiteral("1"), this);
    AddControl(kPeriod, period, Du(74, 31, 20, 12));
    period->hide();
    auto* seconds = new QLabel(QStringLiteral("second(s)"), this);
    AddControl(kSeconds, seconds, Du(96, 32, 36, 12));
    seconds->hide();
    check(kAutoLoop, Du(134, 32, 50, 12), "Auto loop");
    check(kAutoSendRun, Du(186, 32, 80, 12), "Auto send run curve");
    // No curve is known yet; Refresh enables each of these once there is something to step to.
    for (int id : {kFirst, kPrevious, kNext, kLast}) Item(id)->setEnabled(false);
    // Lets the bar take keyboard focus by click or tab, which keyPressEvent depends on.
    setFocusPolicy(Qt::StrongFocus);
    // Has to come last, as it looks up the controls made above and uses them without a null check.
    ApplyLanguage();
}

// Posts rather than calls, so the receiver acts after the click has been handled. Only the two
// auto flags change here; m_bPlayerOpen waits for OnPlayerOpened or OnPlayerClosed.
void CLogToolbar::Press(int id) {
    switch (id) {
    case kLogging:
        // In log-player mode this button opens a remote log; once remote mode is on, it is the
        // ordinary logging button again.
        if (m_bLogPlayerMode && !m_bRemoteMode) ui::PostMessage(m_pMainWindow, UM_OPEN_REMOTE_LOG, 0, 0);
        else ui::PostMessage(m_pMainWindow, UM_LOG_TOOLBAR_COMMAND, 0, id);
        break;
    case kPause:
        // In remote mode this button reads "Close Remote", so it disconnects through the view
        // instead of pausing.
        if (m_bRemoteMode) ui::PostMessage(m_pView, UM_REMOTE_DISCONNECT_2, 0, 0);
        else ui::PostMessage(m_pMainWindow, UM_LOG_TOOLBAR_COMMAND, 0, id);
        break;
    case kOpen: case kFirst: case kPrevious: case kNext: case kLast: case kJump:
        ui::PostMessage(m_pMainWindow, UM_LOG_TOOLBAR_COMMAND, 0, id);
        break;
    case kComment: {
        bool has = false;
        // The selected channel can also be 255 for all channels, so it is checked before it
        // indexes the comment arrays. Refresh uses the same test for the Edit or Add caption, and
        // the two must agree.
        if (m_pData && CChannelDataBlock::IsChannel(m_pData->m_nSelectedChannel)) {
            const size_t c = size_t(m_pData->m_nSelectedChannel);
            has = m_pData->m_nCommentNumber[c] >= 1 || !m_pData->m_strComment[c].empty();
        }
        ui::PostMessage(m_pView, UM_ADD_LOG_COMMENT, has ? 1 : 0, 0);
        break;
    }
    case kSendRun: ui::PostMessage(m_pView, UM_LOG_PLAYER_COMMAND, 1, 0); break;
    case kSendLearn: ui::PostMessage(m_pView, UM_LOG_PLAYER_COMMAND, 1, 1); break;
    case kAutoLoop: ui::PostMessage(m_pView, UM_LOG_PLAYER_COMMAND, 2, 4); break;
    case kAutoSendRun:
        // Flipped before posting, so the message carries the new state; Refresh then locks or
        // frees the auto advance box.
        m_bAutoSendRun = !m_bAutoSendRun;
        ui::PostMessage(m_pView, UM_LOG_PLAYER_COMMAND, 4, m_bAutoSendRun);
        Refresh();
        break;
    case kPlayer: {
        // Opening asks for the unit kind to play as; closing needs none.
        int kind = kPlayerOwnKind;
        // The menu appears only when opening in log-player mode. Dismissing it does not cancel the
        // opening: command 0 falls through to kPlayerOwnKind.
        if (m_bLogPlayerMode && !m_bPlayerOpen && m_fnChoosePlayerKind) {
            const int command = m_fnChoosePlayerKind(Item(kPlayer));
            kind = command == kMenuKRM ? kPlayerKRM : command == kMenuTDM ? kPlayerTDM : kPlayerOwnKind;
        }
        // m_bPlayerOpen still holds the state before the click, here and in the lines below: 0
        // asks to open, 1 asks to close.
        ui::PostMessage(m_pView, UM_LOG_PLAYER_COMMAND, ui::WPARAM(kind), m_bPlayerOpen);
        if (m_bPlayerOpen) {
            m_bAutoAdvance = 0;
            m_bAutoSendRun = 0;
        }
        // Opening slows the repeat to 200 and closing brings it back to 50, again judged by the
        // state before the click.
        for (int b : {kPrevious, kNext})
            if (auto* r = qobject_cast<CRepeatButton*>(Item(b))) r->SetRepeatPeriod(m_bPlayerOpen ? 50 : 200);
        ui::PostMessage(m_pMainWindow, UM_LOG_PLAYER_STATE, 1, m_bPlayerOpen ? 43 : 83);
        break;
    }
    case kAutoAdvance: ToggleAutoAdvance(); break;
    default: break;
    }
}

// Flips the flag first and then makes the box match it, so it works alike from a click and from a
// direct call. The period field is locked while advancing, since its value is read only at the
// moment of switching on.
void CLogToolbar::ToggleAutoAdvance() {
    m_bAutoAdvance = !m_bAutoAdvance;
    SetCheck(kAutoAdvance, m_bAutoAdvance);
    auto* edit = qobject_cast<QLineEdit*>(Item(kPeriod));
    if (edit) edit->setEnabled(!m_bAutoAdvance);
    if (m_bAutoAdvance) {
        bool ok = false;
        // Text that is not a number gives a period of 0, while a missing field gives 1 second.
        double period = edit ? edit->text().toDouble(&ok) : 1.0;
        if (edit && !ok) period = 0;
        // The period is posted before the 2/2 command, which goes out both when switching on and
        // when switching off. The payload travels with the message, which owns it.
        ui::PostMessage(m_pView, UM_LOG_PLAYER_COMMAND, 3, 0, std::make_unique<DoublePayload>(period));
    }
    ui::PostMessage(m_pView, UM_LOG_PLAYER_COMMAND, 2, 2);
    Refresh();
}

void CLogToolbar::SetCheck(int id, bool on) {
    if (auto* box = qobject_cast<QCheckBox*>(Item(id))) box->setChecked(on);
}

// Clears only the check marks; the flags m_bAutoAdvance and m_bAutoSendRun keep their values.
void CLogToolbar::UncheckPlayerBoxes() {
    for (int id : {kAutoAdvance, kAutoSendRun, kAutoLoop}) SetCheck(id, false);
}

void CLogToolbar::SetLogPlayerForm() {
    m_bLogPlayerMode = 1;
    SetButtonText(kPlayer, 178, "Open\nlog\nplayer");
    SetButtonText(kLogging, 3000, "REMOTE\nLOGFILE");
    Item(kPause)->hide();
    Item(kPlayer)->show();
    // A chooser that was set beforehand is kept, so a replacement survives the switch to this
    // form.
    if (!m_fnChoosePlayerKind) m_fnChoosePlayerKind = ChooseFromPlayerMenu;
}

// The flag falls and the controls are freed in every case; the rest is needed only if auto advance
// was still on.
void CLogToolbar::OnPlayerClosed() {
    SetButtonText(kPlayer, 178, "Open\nLog\nPlayer");
    m_bPlayerOpen = 0;
    EnablePlayerControls(false);
    if (!m_bAutoAdvance) return;
    m_bAutoAdvance = 0;
    SetCheck(kAutoAdvance, false);
    if (auto* edit = Item(kPeriod)) edit->setEnabled(true);
    Refresh();
}

void CLogToolbar::OnPlayerOpened() {
    SetButtonText(kPlayer, 181, "Close\nLog\nPlayer");
    m_bPlayerOpen = 1;
    EnablePlayerControls(true);
}

// Looks the text up by number, with the given English text as default. A missing control is passed
// over, and an empty text leaves the present caption standing.
void CLogToolbar::SetButtonText(int id, int number, const char* text) {
    QWidget* w = Item(id);
    if (!w) return;
    const QString s = LanguageText(number, QString::fromUtf8(text));
    if (s.isEmpty()) return;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(s);
    else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(s);
}

void CLogToolbar::SetRemoteMode(bool on) {
    m_bRemoteMode = on ? 1 : 0;
    if (on) SetButtonText(kPause, 182, "Close\nRemote");
    else SetButtonText(kPlayer, 178, "Open\nlog\nplayer");
    // Pause and player share one role: remote mode shows pause, log-player mode without remote
    // shows player, and with neither pause is back. Hiding the open button keeps local files out
    // of a remote session.
    Item(kPause)->setVisible(on || !m_bLogPlayerMode);
    Item(kPlayer)->setVisible(!on && m_bLogPlayerMode);
    Item(kOpen)->setVisible(!on);
    if (m_bLogPlayerMode) SetButtonText(kLogging, on ? 514 : 3000, on ? "START\nLOGGING" : "REMOTE\nLOGFILE");
}

// True disables the controls and false enables them, so OnPlayerOpened passes true and
// OnPlayerClosed false.
void CLogToolbar::EnablePlayerControls(bool disable) {
    for (int id : {kAutoSendRun, kAutoAdvance, kAutoLoop, kPeriod, kSendRun, kSendLearn}) Item(id)->setEnabled(!disable);
}

void CLogToolbar::ApplyLanguage() {
    Item(kFirst)->setToolTip(LanguageText(590, QStringLiteral("Show First Curve")));
    Item(kPrevious)->setToolTip(LanguageText(591, QStringLiteral("Show Previous Curve")));
    Item(kNext)->setToolTip(LanguageText(592, QStringLiteral("Show Next Curve")));
    Item(kLast)->setToolTip(LanguageText(593, QStringLiteral("Show Last Curve")));
    SetButtonText(kOpen, 515, "OPEN\nLOGFILE");
    SetButtonText(kPause, 516, "");
    SetButtonText(kJump, 518, "JUMP TO\nCURVE");
    SetButtonText(kComment, 519, "ADD COMMENT");
    if (m_bLogPlayerMode) {
        SetButtonText(kPlayer, m_bPlayerOpen ? 181 : 178, m_bPlayerOpen ? "Close\nLog\nPlayer" : "Open\nLog\nPlayer");
        SetButtonText(kLogging, 3000, "REMOTE\nLOGFILE");
        // Remote mode relabels the pause and logging buttons, so it has to be applied after the
        // captions above.
        SetRemoteMode(m_bRemoteMode);
    } else {
        SetButtonText(kLogging, 514, "");
        const bool paused = m_pData && m_pData->IsPaused(uint8_t(m_pData->m_nSelectedChannel));
        SetButtonText(kPause, paused ? 522 : 516, paused ? "UNPAUSE\nCURVE" : "PAUSE\nCURVE");
    }
}

// Works out the flags first and applies them afterwards, so it can be called at any time and as
// often as wanted. Without a data source every document state counts as off.
void CLogToolbar::Refresh() {
    const CChannelDataBlock* d = m_pData;
    const int ch = d ? d->m_nSelectedChannel : 0;
    // 255 stands for all channels and is no array index: stepping is then off, and only
    // m_bAllPaused can make the display count as paused.
    const bool all = ch == 255;
    const bool channel = !all && CChannelDataBlock::IsChannel(ch);
    const bool paused = d && (d->m_bAllPaused || (channel && d->m_bPaused[size_t(ch)]));
    const bool logOpen = d && d->m_nLogView != 0;
    bool first = false, previous = false, next = false, last = false, showJump = false, jumpEnabled = false;
    bool navigating = false;
    // During auto advance this block is skipped, so the step buttons stay visible below but are
    // disabled.
    if (d && !m_bAutoAdvance && channel) {
        const size_t c = size_t(ch);
        const int index = d->m_nShownIndex[c];
        const int count = d->m_spDisplayed[c] ? int(d->m_spDisplayed[c]->size()) : 0;
        navigating = paused || logOpen;
        if (navigating && !logOpen) {
            // The index counts from 0: at index 0 of 3 curves only next and last work, at index 2
            // only first and previous. An empty list at index 0 enables none.
            first = previous = index != 0;
            next = last = index + 1 < count;
        }
        if (logOpen) {
            // A channel pair looks at all channels in use, otherwise only the selected one counts.
            // A single channel with records left in a direction is enough to enable that
            // direction.
            const int from = m_bChannelPair ? 0 : ch;
            const int to = m_bChannelPair ? int(d->m_nChannelCount) - 1 : ch;
            for (int i = from; i <= to && i < CChannelDataBlock::kChannels; ++i) {
                if (d->m_nLogRecordCount[size_t(i)] <= 0) continue;
                showJump = true;
                jumpEnabled = true;
                if (d->m_nLogCurrentRecord[size_t(i)] + 1 < d->m_nLogRecordCount[size_t(i)]) next = last = true;
                if (d->m_nLogCurrentRecord[size_t(i)] > 0) first = previous = true;
            }
        }
    }
    const bool hasComment = d && channel && (d->m_nCommentNumber[size_t(ch)] >= 1 || !d->m_strComment[size_t(ch)].empty());
    Item(kComment)->setVisible(!m_bChannelPair && (logOpen || (d && d->m_bLogging)));
    SetButtonText(kComment, hasComment ? 620 : 519, hasComment ? "Edit Comment" : "Add Comment");
    Item(kComment)->setEnabled(!m_bAutoAdvance);
    for (int id : {kFirst, kPrevious, kNext, kLast}) {
        Item(id)->setVisible(!m_bChannelPair && (m_bAutoAdvance || navigating));
    }
    Item(kJump)->setVisible(!m_bChannelPair && (m_bAutoAdvance || showJump));
    // Auto advance and auto send run exclude each other: while one is on, the other's box is
    // locked.
    Item(kAutoSendRun)->setEnabled(!m_bAutoAdvance);
    Item(kAutoAdvance)->setEnabled(!m_bAutoSendRun);
    Item(kFirst)->setEnabled(first);
    Item(kPrevious)->setEnabled(previous);
    Item(kNext)->setEnabled(next);
    Item(kLast)->setEnabled(last);
    Item(kJump)->setEnabled(jumpEnabled);

    SetButtonText(kOpen, logOpen ? 520 : 515, logOpen ? "CLOSE\nLOGFILE" : "OPEN\nLOGFILE");
    const bool logging = d && d->m_bLogging;
    if (m_bLogPlayerMode && !m_bRemoteMode) SetButtonText(kLogging, 3000, "REMOTE\nLOGFILE");
    else SetButtonText(kLogging, logging ? 521 : 514, logging ? "STOP\nLOGGING" : "START\nLOGGING");
    // Left alone in log-player mode, where the caption may be the remote one set by SetRemoteMode.
    if (!m_bLogPlayerMode) SetButtonText(kPause, paused ? 522 : 516, paused ? "UNPAUSE\nCURVE" : "PAUSE\nCURVE");
    SetButtonText(kPlayer, m_bPlayerOpen ? 181 : 178, m_bPlayerOpen ? "Close\nLog\nPlayer" : "Open\nLog\nPlayer");

    // A log file can be opened or closed only while nothing is being logged, paused or advanced,
    // and logging cannot be started while a log is open.
    Item(kOpen)->setEnabled(!logging && !paused && !m_bAutoAdvance);
    Item(kLogging)->setEnabled(!logOpen);
    Item(kPause)->setEnabled(m_bLogPlayerMode ? !m_bAutoAdvance : !logOpen);

    auto* counter = qobject_cast<QLabel*>(Item(kCounter));
    const bool showCounter = paused || logOpen;
    counter->setVisible(showCounter);
    QString text;
    if (showCounter && d && !m_bChannelPair && channel) {
        const size_t c = size_t(ch);
        const QString cycle = LanguageText(177, QStringLiteral("Cycle"));
        const CurvePtr& shown = d->m_spDisplayedRun[c];
        if (logOpen && shown) {
            const std::time_t t = std::time_t(shown->m_Block.timeStamp);
            std::tm tm{};
            // Log views above 3 show the stored time as UTC, the others in the unit's local time.
            if (d->m_nLogView > 3) gmtime_r(&t, &tm);
            else localtime_r(&t, &tm);
            // Record numbers count from 0 and are shown from 1, so record 2 of 5 reads "3/5".
            // tm_mon and tm_year need their offsets too: 2 prints as 03 and 124 as 2024.
            text = cycle + QString::asprintf(" %d/%d\n %.2d:%.2d %.2d/%.2d/%d", d->m_nLogCurrentRecord[c] + 1,
                                             d->m_nLogRecordCount[c], tm.tm_hour, tm.tm_min, tm.tm_mday,
                                             tm.tm_mon + 1, tm.tm_year + 1900);
        } else {
            // Also used when a log is open but the channel has no run curve to take a time from.
            const int count = d->m_spDisplayed[c] ? int(d->m_spDisplayed[c]->size()) : 0;
            text = cycle + QString::asprintf(" %d/%d\n %s", d->m_nShownIndex[c] + 1, count, "");
        }
    }
    counter->setText(text);
    SetButtonText(kSendRun, 698, "");
    SetButtonText(kSendLearn, 699, "");
    SetButtonText(kAutoAdvance, 700, "");
    SetButtonText(kSeconds, 1521, "");
    SetButtonText(kAutoLoop, 701, "");
    SetButtonText(kAutoSendRun, 702, "");
}

// The arrow keys post the same commands as the next and previous buttons; other keys go on to the
// base class.
void CLogToolbar::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Right || event->key() == Qt::Key_Left) {
        ui::PostMessage(m_pMainWindow, UM_LOG_TOOLBAR_COMMAND, 0, event->key() == Qt::Key_Right ? kNext : kPrevious);
        event->accept();
        return;
    }
    CDlgLangBase::keyPressEvent(event);
}

void CLogToolbar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kBackground);
}
