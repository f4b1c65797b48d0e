#pragma once

// Answers the document's prompts through the dialogs themselves: each step
// waits for the next modal dialog, records what it showed and presses its
// buttons (the passcode is typed on the on-screen keyboard), then arms the
// following step. A step that finds another kind of dialog than it expects
// fails the test and closes that dialog.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QTimer>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Ui/tests/UiTest.h"
#include "Shared/Dialogs/BigMessageBox.h"
#include "Shared/Dialogs/DlgMsg.h"
#include "Shared/Dialogs/PasswordCheck.h"

namespace prompts {

struct Shown {
    std::string kind;     // "box", "passcode", "question"
    std::string caption;
    std::string text;
    bool cancelAllowed = true;
};

class Script {
public:
    // A big message box, answered with the button of control `button`.
    Script& Box(int button = CBigMessageBox::IDC_BUTTON_OK) {
        m_state->steps.push_back([st = m_state, button](ui::Dialog& d) {
            Record(*st, d, "box");
            EXPECT_TRUE(qobject_cast<CBigMessageBox*>(&d)) << "expected a big message box, got " << Describe(d);
            if (!uitest::Click(d, button)) d.EndDialog(2);
        });
        return *this;
    }
    // The passcode prompt, answered as `user` with `passcode` (digits).
    Script& Passcode(const QString& user, const QString& passcode) {
        m_state->steps.push_back([st = m_state, user, passcode](ui::Dialog& d) {
            Record(*st, d, "passcode");
            if (!qobject_cast<CPasswordCheck*>(&d)) {
                ADD_FAILURE() << "expected the passcode prompt, got " << Describe(d);
                d.EndDialog(2);
                return;
            }
            st->shown.back().cancelAllowed = d.GetDlgItem(CPasswordCheck::IDC_CANCEL)->isEnabled();
            auto* box = d.Item<QComboBox>(CPasswordCheck::IDC_USER);
            const int line = box->findText(user);
            EXPECT_GE(line, 0) << "user " << user.toStdString() << " not offered";
            box->setCurrentIndex(line);
            uitest::OnNextDialog([passcode](ui::Dialog& keyboard) { TypeOnKeyboard(keyboard, passcode); }, &d);
            uitest::Click(d, CPasswordCheck::IDC_PASSCODE);
        });
        return *this;
    }
    // The message dialog, answered with OK (1) or No (7).
    Script& Question(int answer) {
        m_state->steps.push_back([st = m_state, answer](ui::Dialog& d) {
            Record(*st, d, "question");
            EXPECT_TRUE(qobject_cast<CDlgMsg*>(&d)) << "expected the message dialog, got " << Describe(d);
            if (!uitest::Click(d, answer == 7 ? CDlgMsg::IDC_NO : ui::IDOK)) d.EndDialog(answer);
        });
        return *this;
    }
    // Arms the first step; call before the call that opens the first dialog.
    void Start() { Arm(m_state, nullptr); }
    bool Done() const { return m_state->steps.empty(); }
    const std::vector<Shown>& ShownDialogs() const { return m_state->shown; }

    // Types digits on TouchKeys' digits page and confirms.
    static void TypeOnKeyboard(ui::Dialog& keyboard, const QString& digits) {
        uitest::Click(keyboard, 1129);
        for (QChar c : digits) {
            const int v = c.digitValue();
            uitest::Click(keyboard, v == 0 ? 1131 : v <= 3 ? 1118 + v : v <= 6 ? 1106 + v : 1093 + v);
        }
        uitest::Click(keyboard, ui::IDOK);
    }

private:
    using Step = std::function<void(ui::Dialog&)>;
    struct State {
        std::deque<Step> steps;
        std::vector<Shown> shown;
    };
    // Waits for a shown modal dialog other than `after` (a dialog made anew at
    // the same address counts as another: the guard forgets a destroyed one).
    static void Arm(std::shared_ptr<State> state, QPointer<QWidget> after) {
        if (state->steps.empty()) return;
        QTimer::singleShot(0, [state, after]() {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible() || (after && modal == after.data())) {
                Arm(state, after);
                return;
            }
            auto* d = qobject_cast<ui::Dialog*>(modal);
            if (!d) {
                ADD_FAILURE() << "a modal window that is not a dialog of the layer";
                return;
            }
            QPointer<QWidget> self(d);
            Step step = std::move(state->steps.front());
            state->steps.pop_front();
            step(*d);
            Arm(state, self);
        });
    }
    static void Record(State& state, ui::Dialog& d, const char* kind) {
        Shown s;
        s.kind = kind;
        s.caption = d.windowTitle().toStdString();
        if (qobject_cast<CBigMessageBox*>(&d)) s.text = d.GetDlgItemText(CBigMessageBox::IDC_TEXT).toStdString();
        if (qobject_cast<CDlgMsg*>(&d)) s.text = d.GetDlgItemText(CDlgMsg::IDC_MESSAGE).toStdString();
        state.shown.push_back(s);
    }
    static std::string Describe(ui::Dialog& d) { return d.metaObject()->className(); }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace prompts
