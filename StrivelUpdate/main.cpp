// StrivelUpdate [image folder]: updates the unit from an update image (by
// default the folder this program runs from), once the image verifies.

#include <QApplication>
#include <QMessageBox>

#include <cstdlib>

#include "Platform/Processes.h"
#include "StrivelUpdate/StrivelUpdateDlg.h"

namespace fs = std::filesystem;

// The product version, found in the file by the watchdog agent when it offers this program.
extern "C" __attribute__((used)) const char kStrivelVersionStamp[] = "StrivelProductVersion=" STRIVEL_PRODUCT_VERSION;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    UpdaterPaths paths;
    paths.image = argc > 1 ? fs::path(argv[1]) : fs::path(platform::ExecutablePath()).parent_path();
    paths.programFolders = {"/opt/strivel/bin"};
    const char* data = std::getenv("STRIVEL_DATA_DIR");
    paths.dataFolder = data && *data ? fs::path(data) : fs::path("/var/lib/strivel");
    paths.systemFolder = "/usr/local/lib/strivel";
    paths.hpxFolders = {"/opt/hpx"};
    CStrivelUpdateDlg dialog(paths, maintenance::RealHost(), [](const QString& title, const QString& text) {
        QMessageBox::critical(nullptr, title, text);
    });
    dialog.DoModal();
    return dialog.Succeeded() ? 0 : 1;
}
