/*
 * Routes messages from the tools pages, either back to their own dialog or on to the active view,
 * and wraps the message box, program start and picture buttons. PostCommand reaches a dialog's
 * OnCommand only if InstallPostedCommands ran on that dialog first.
 */
#include "Strivel/ToolBox/ToolBoxCommon.h"

#include "Platform/Process.h"
#include "Platform/Ui/ActiveView.h"
#include "Platform/Ui/ImageRes.h"
#include "Platform/Ui/PictureButton.h"
#include "Shared/Dialogs/BigMessageBox.h"

namespace toolbox {

namespace {

// One holder shared by StartProgram and SetProgramStarter. An empty function in it means the
// platform starts the process.
ProgramStarter& Starter() {
    static ProgramStarter starter;
    return starter;
}

}  // namespace

void InstallPostedCommands(ui::Dialog& dialog) {
    dialog.Messages().On(kPostedCommand, [&dialog](ui::Message& m) -> ui::LRESULT {
        dialog.OnCommand(int(m.wParam));
        return 0;
    });
}

void PostCommand(QObject* dialog, int id) { ui::PostMessage(dialog, kPostedCommand, ui::WPARAM(id), 0); }

ui::LRESULT SendToHost(unsigned id, ui::WPARAM wParam, ui::LPARAM lParam, std::unique_ptr<ui::MessagePayload> payload) {
    return ui::SendMessage(ui::ActiveView(), id, wParam, lParam, std::move(payload));
}

void PostToHost(unsigned id, ui::WPARAM wParam, ui::LPARAM lParam, std::unique_ptr<ui::MessagePayload> payload) {
    ui::PostMessage(ui::ActiveView(), id, wParam, lParam, std::move(payload));
}

int ShowBigMessage(const QString& caption, const QString& text, int buttons) {
    CBigMessageBox box(0, nullptr);
    return box.ShowOnce(caption, text, buttons, false);
}

bool StartProgram(const std::vector<std::string>& argv) {
    if (Starter()) return Starter()(argv);
    return platform::StartProcess(argv);
}

void SetProgramStarter(ProgramStarter starter) { Starter() = std::move(starter); }

void SetButtonImage(ui::Dialog& dialog, int id, int image) {
    auto* button = dialog.Item<ui::PictureButton>(id);
    if (!button) return;
    const QImage picture = ui::ImageRes::LoadBitmap(image);
    if (!picture.isNull()) button->SetImage(picture);
}

void SetToggle(ui::Dialog& dialog, int id, bool on) {
    auto* button = dialog.Item<ui::PictureButton>(id);
    if (!button) return;
    button->setProperty("toggleOn", on);
    // The state lives in the toggleOn property, not in the picture, so ToggleIsOn stays right even
    // when the picture can't be loaded.
    button->SetImage(on ? ui::ImageRes::LoadBitmap(kImageToggleOn) : QImage());
    button->update();
}

bool ToggleIsOn(const ui::Dialog& dialog, int id) {
    auto* button = dialog.Item<ui::PictureButton>(id);
    return button && button->property("toggleOn").toBool();
}

long LeadingNumber(const QString& text) {
    long v = 0;
    for (QChar c : text.trimmed()) {
        if (!c.isDigit()) break;
        // Once v reaches 100000000 further digits are read but dropped, so the result never passes
        // 999999999 and fits a 32-bit long. "12345678901" gives 123456789, " 12ab" gives 12 and
        // "-5" gives 0.
        if (v < 100000000) v = v * 10 + c.digitValue();
    }
    return v;
}

}  // namespace toolbox
