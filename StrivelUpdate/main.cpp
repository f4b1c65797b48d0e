// StrivelUpdate [image folder]: updates the unit from an update image (by
// default the folder this program runs from), once the image verifies.
// StrivelUpdate --recover [--no-start]: only puts back an update that did not
// finish and starts the logic's service (no window); with --no-start the
// service is left alone (its own unit runs this before each start).
//
// STRIVEL_UPDATE_ROOT names another root for the installed system (a test
// tree laid out as the package installs it); it is honoured only when that
// folder, and every folder above it, can be changed by root (or by the
// user running the updater) alone, so that an unprivileged caller's
// environment can never point a root updater at folders of his.

#include <QApplication>
#include <QMessageBox>

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "Platform/FileTrust.h"
#include "Platform/Processes.h"
#include "StrivelUpdate/StrivelUpdateDlg.h"

namespace fs = std::filesystem;

// The product version, found in the file by the watchdog agent when it offers this program.
extern "C" __attribute__((used)) const char kStrivelVersionStamp[] = "StrivelProductVersion=" STRIVEL_PRODUCT_VERSION;

namespace {

fs::path SystemRoot() {
    const char* root = std::getenv("STRIVEL_UPDATE_ROOT");
    if (!root || !*root) return "/";
    std::string why;
    if (!platform::OnlyOwnerCanChange(root, &why)) {
        std::cerr << "StrivelUpdate: STRIVEL_UPDATE_ROOT ignored: " << why << "\n";
        return "/";
    }
    return root;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path root = SystemRoot();
    const bool recoverOnly = argc > 1 && std::strcmp(argv[1], "--recover") == 0;
    const fs::path image =
        argc > 1 && !recoverOnly ? fs::path(argv[1]) : fs::path(platform::ExecutablePath()).parent_path();
    UpdaterPaths paths = InstalledPaths(root, image);
    if (root == "/") {
        const char* data = std::getenv("STRIVEL_DATA_DIR");
        if (data && *data) paths.dataFolder = data;
    }
    if (recoverOnly) {
        CSystemUpdater updater(paths, maintenance::RealHost(), {});
        std::string error;
        const bool start = !(argc > 2 && std::strcmp(argv[2], "--no-start") == 0);
        const auto result = updater.Recover(&error, start);
        if (result == CSystemUpdater::Recovery::Failed) std::cerr << "StrivelUpdate: " << error << "\n";
        return result == CSystemUpdater::Recovery::Failed ? 1 : 0;
    }
    QApplication app(argc, argv);
    CStrivelUpdateDlg dialog(paths, maintenance::RealHost(), [](const QString& title, const QString& text) {
        QMessageBox::critical(nullptr, title, text);
    });
    dialog.DoModal();
    return dialog.Succeeded() ? 0 : 1;
}
