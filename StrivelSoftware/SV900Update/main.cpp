// SV900Update: installs or updates the log viewer from the archive appended
// to this program.

#include <QApplication>
#include <QStandardPaths>

#include "Platform/Processes.h"
#include "StrivelSoftware/SV900Update/SV900UpdateDlg.h"

namespace {
constexpr const char kDefaultFolder[] = "/opt/Vexum Inc/Strivel900 Log Viewer/";
constexpr const char kSystemFolder[] = "/usr/local/lib/strivel/";
}  // namespace

int main(int argc, char** argv) {
    // Qt needs the application object before any widget is made, so it precedes the dialog.
    QApplication app(argc, argv);
    LogViewerInstallPaths paths;
    paths.installer = platform::ExecutablePath();
    paths.systemFolder = kSystemFolder;
    paths.desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString();
    // The argument is optional, and a plain start leaves the folder empty.
    const std::string folder = argc > 1 ? argv[1] : "";
    CSV900UpdateDlg dialog(paths, kDefaultFolder, folder, RealInstallerHooks(nullptr));
    // Only IDOK gives exit status 0. Every other way the dialog can end, cancelling included,
    // gives 1.
    return dialog.DoModal() == ui::IDOK ? 0 : 1;
}
