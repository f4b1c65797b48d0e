// Test and demo tool of the shared dialogs.
//   DialogsTool hold-big-box        shows an only-one big message box, prints
//                                   "shown" once it is up and closes it with
//                                   OK when a line (or the end) arrives on
//                                   standard input; exits with the box's result
//   DialogsTool screens <folder>    writes every dialog as the operator sees
//                                   it to <folder>/*.png

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "Platform/Module.h"
#include "Platform/Ui/Dialog.h"
#include "Shared/Dialogs/BigMessageBox.h"
#include "Shared/Dialogs/DlgMsg.h"
#include "Shared/Dialogs/ListDialogs.h"
#include "Shared/Dialogs/PasswordCheck.h"
#include "Shared/Dialogs/TouchKeys.h"

namespace {

// Runs `script` on the top modal window once it is up.
void OnNextModal(std::function<void(ui::Dialog&)> script) {
    // The timer fires once the event loop of the dialog opened next is running, so this must be
    // called before the blocking call. If no dialog is visible yet, it queues itself again; the
    // lambda is mutable so that the script can be moved on to the next try.
    QTimer::singleShot(0, [script = std::move(script)]() mutable {
        auto* dialog = qobject_cast<ui::Dialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) {
            OnNextModal(std::move(script));
            return;
        }
        script(*dialog);
    });
}

int HoldBigBox() {
    // Watches descriptor 0, the standard input. Both a line and the end of the input make it
    // readable, so the box also closes when the program at the other end goes away.
    auto* input = new QSocketNotifier(0, QSocketNotifier::Read, qApp);
    OnNextModal([input](ui::Dialog& box) {
        std::printf("shown\n");
        // Output to a pipe is buffered; without the flush a program waiting for this word would
        // not see it while the box is open.
        std::fflush(stdout);
        // The box is the context object of the connection, so the connection ends with the box and
        // cannot call a destroyed one.
        QObject::connect(input, &QSocketNotifier::activated, &box, [&box] { box.OnCommand(CBigMessageBox::IDC_BUTTON_OK); });
    });
    CBigMessageBox box;
    const int result = box.ShowOnce("Held", "A box held open by another program.", CBigMessageBox::MB_FLAG_OK, true);
    // A result of 0 means that the box was refused and never opened. The script above has then not
    // run, so "shown" is not printed.
    if (result == 0) {
        std::printf("refused\n");
        std::fflush(stdout);
    }
    return result;
}

// Saves the next modal window as <folder>/<name>.png, then ends it.
void GrabNext(const QString& folder, const QString& name, std::function<void(ui::Dialog&)> before = {}) {
    // Everything is captured by value, because the script runs after this function has returned.
    OnNextModal([folder, name, before](ui::Dialog& dialog) {
        // Gives the caller a chance to select or type something so that the picture shows it.
        if (before) before(dialog);
        dialog.grab().save(folder + "/" + name + ".png");
        // Ends the dialog directly, so it works whichever buttons the dialog has.
        dialog.EndDialog(ui::IDCANCEL);
    });
}

// Each block queues its picture first and then opens the dialog, which blocks until the picture is
// saved. The order matters: a dialog opened without a queued script would wait for an operator.
// The blocks also destroy each dialog before the next one opens.
int Screens(const QString& folder) {
    QDir().mkpath(folder);
    {
        GrabNext(folder, "big-message-box-yes-no");
        CBigMessageBox box;
        box.ShowOnce("Learn", "Relearn channel 1?\nThe reference curve is replaced.", 4 | 8, false);
    }
    {
        GrabNext(folder, "big-message-box-ok");
        CBigMessageBox box;
        box.ShowOnce("Error", "Value at maximum length", CBigMessageBox::MB_FLAG_OK, false);
    }
    {
        GrabNext(folder, "message-ok-no");
        CDlgMsg message;
        message.SetMessage("Save the changed settings?", 1 | 8);
        message.DoModal();
    }
    {
        const QStringList parts = {"Terminal 0.5 mm", "Terminal 1.0 mm", "Splice 2.5 mm", "Ring 4 mm", "Tab 6.3 mm"};
        // Rows count from 0, so this selects the third part, Splice 2.5 mm.
        GrabNext(folder, "list-parts", [](ui::Dialog& d) { d.Item<QListWidget>(listdialog::IDC_LIST)->setCurrentRow(2); });
        CDlgListbox list;
        list.SetContent("PARTS", "Select the part to load", &parts);
        list.DoModal();
    }
    {
        // The process id keeps two runs at the same time from sharing, and deleting, one folder.
        const std::filesystem::path logs = std::filesystem::temp_directory_path() / ("strivel-screens-" + std::to_string(QCoreApplication::applicationPid()));
        std::filesystem::create_directories(logs);
        for (const char* name : {"2024-05-01.set", "2024-05-02.set", "line 3 night.set"}) std::ofstream(logs / name) << "x";
        GrabNext(folder, "list-files");
        CDlgListFiles files;
        files.FillFileList(QString::fromStdString((logs / "*.set").string()), "LOG FILES");
        files.DoModal();
        // Safe to delete only here, after DoModal has returned and the picture is taken.
        std::filesystem::remove_all(logs);
    }
    {
        const QStringList users = {"Operator", "Supervisor", "Service"};
        GrabNext(folder, "password");
        CPasswordCheck check(nullptr, nullptr);
        check.m_pUsers = &users;
        check.m_bShowMessage = 1;
        check.DoModal();
    }
    // Held until the end of the function, so the module stays loaded while its functions are
    // called. A function it does not offer just leaves out its picture.
    auto touchKeys = platform::Module::Load(kTouchKeysModule);
    if (touchKeys) {
        if (auto* show = touchKeys->Function<ShowKeyboardFn>(kShowKeyboard)) {
            const QString prompt = "Enter the part name", blank;
            QString value = "Terminal";
            // The module takes its options by address, so they need variables of their own.
            const uint8_t password = 0, multiLine = 0, maxLength = 20;
            GrabNext(folder, "keyboard");
            show(&blank, &prompt, &value, &password, &multiLine, &maxLength);
        }
        if (auto* show = touchKeys->Function<ShowNumberPadRangeFn>(kShowNumberPadRange)) {
            QString text;
            double value = 0;
            const uint8_t decimals = 1, mode = 0;
            GrabNext(folder, "number-pad", [](ui::Dialog& d) {
                d.OnCommand(3001);
                d.OnCommand(3002);
                d.OnCommand(3011);
                d.OnCommand(3005);
            });
            show("Peak limit (%)", "10.0", &text, &value, &decimals, &mode, "Out of range", 0, 100);
        }
    }
    std::printf("screens written to %s\n", qPrintable(folder));
    // The pictures of the other dialogs are written even without the module; the exit code 1 tells
    // that the keyboard and the number pad are missing.
    return touchKeys ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The box's result becomes the exit code, which is how the starting program learns how the box
    // ended.
    if (args.size() >= 2 && args[1] == "hold-big-box") return HoldBigBox();
    if (args.size() >= 3 && args[1] == "screens") return Screens(args[2]);
    std::fprintf(stderr, "usage: DialogsTool hold-big-box | screens <folder>\n");
    return 2;
}
