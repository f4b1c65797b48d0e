// The capability study on the main view: the CapStudy screen opened from the
// tools window and bracketed by the commands that open and close the study's
// log set on the unit, the document's notices passed on to it, and the study
// log set copied to the removable drive.

#include <QWidget>

#include <filesystem>

#include "Platform/Module.h"
#include "Platform/Trace.h"
#include "Shared/Cmd/CmdBase.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/CapStudy.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Dialogs/BigMessageBox.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/View/CommView.h"
#include "Strivel/Strivel/View/MainViewParts.h"

namespace {

QString Text(CCommDoc* doc, int number, const char* fallback) {
    return QString::fromStdString(LanguageText(&doc->m_Language, number, fallback));
}

// Keeps the study's module loaded between studies and remembers the open screen, which lets
// notices that arrive during a study reach it.
class CCapStudyHandlers : public QObject {
public:
    CCapStudyHandlers(CCommView* view, CCommDoc* doc) : QObject(view), m_pView(view), m_pDoc(doc) {
        ui::MessageMap& map = ui::MessageMap::Of(view);
        map.On(UM_OPEN_CAP_STUDY, [this](ui::Message&) { return OnOpenCapStudy(); });
        map.On(UM_CAP_STUDY_NOTIFY, [this](ui::Message& m) -> ui::LRESULT {
            // Notices that come while no study is open are dropped.
            if (m_pDialog) m_pDialog->Notify(int(m.wParam));
            return 0;
        });
        map.On(UM_CAP_STUDY_LOG, [this](ui::Message&) { return OnCapStudyLog(); });
    }
    ~CCapStudyHandlers() override = default;

private:
    // Runs one study from start to end. A second request during a study returns 0 and does
    // nothing; a module, export or screen that cannot be had returns -1 before any command is
    // sent.
    ui::LRESULT OnOpenCapStudy() {
        if (m_pDialog) return 0;
        // Loaded at the first study and kept. After a failed load the pointer stays null, so the
        // next request tries again.
        if (!m_pModule) m_pModule = platform::Module::Load(kCapStudyModule);
        auto* make = m_pModule ? m_pModule->Function<CDlgCapStudy*()>(kGetCapStudyDialog) : nullptr;
        if (!make) return -1;
        std::unique_ptr<CDlgCapStudy> dialog(make());
        if (!dialog) return -1;
        // Set before RunStudy so that the notify handler finds the screen. The local unique_ptr
        // remains the owner.
        m_pDialog = dialog.get();
        m_pView->SetCapabilityStudyOpen(true);
        dialog->m_pLanguage = &m_pDoc->m_Language;
        dialog->ApplyLanguage();
        m_pDoc->SendCommand(std::make_shared<CCmdMode>(MODE_CAPSTUDY_LOG_OPEN, 0));
        const CChannelDataBlock& d = m_pDoc->m_ChannelData;
        // Bit 0 stands for the first channel and bit 1 for the second, each set when its m_bActive
        // entry is 0. Two channels with both entries 0 give 3; if only the second entry is 0 the
        // result is 2; with a channel count of 1, bit 1 stays clear.
        uint8_t channels = d.m_bActive[0] == 0 ? 1 : 0;
        if (d.m_nChannelCount >= 2 && d.m_bActive[1] == 0) channels |= 2;
        dialog->SetCurveDisplay(m_pView->Panel(0));
        dialog->SetConfigContainer(&m_pDoc->m_Config);
        dialog->SetStudyOptions(uint32_t(m_pView->LearnCount()), 0, 0, channels);
        dialog->SetHost(m_pDoc, m_pView);
        m_pDoc->SetCapStudyLogging(true);
        // While the count is raised, the view's worker leaves relearn prompts in their queue and
        // batch bar code requests keep waiting.
        ++m_pDoc->m_nBusy;
        dialog->RunStudy();
        --m_pDoc->m_nBusy;
        m_pDoc->SendCommand(std::make_shared<CCmdMode>(MODE_CAPSTUDY_LOG_CLOSE, 0));
        m_pDoc->SetCapStudyLogging(false);
        // Cleared before the screen is destroyed on return, so no later notice follows a dangling
        // pointer.
        m_pDialog = nullptr;
        m_pView->SetCapabilityStudyOpen(false);
        return 0;
    }

    // Copies the study log to the drive under a typed name. It returns -1 only when the folder
    // cannot be made; a missing drive, a cancelled keyboard, a refused name and a failed copy all
    // return 0.
    ui::LRESULT OnCapStudyLog() {
        namespace fs = std::filesystem;
        MainViewPrompts& p = PromptsOf(m_pView);
        const std::string drive = m_pDoc->GetDrivePath();
        if (drive.empty()) {
            p.box(Text(m_pDoc, 149, "Error"), Text(m_pDoc, 2074, "No USB drive detected"), CBigMessageBox::MB_FLAG_OK);
            return 0;
        }
        QString typed;
        if (!p.keyboard(Text(m_pDoc, 154, "Error: Blank value not supported."),
                        Text(m_pDoc, 2064, "Enter filename for CapStudy log file"), &typed, false))
            return 0;
        const std::string base = typed.toStdString();
        // The typed name stays a file name inside the drive's study folder.
        if (!mainparts::IsPlainName(base)) {
            p.message(Text(m_pDoc, 632, "Error: Unable to copy file to USB Drive"), 1);
            return 0;
        }
        const std::string name = base + ".sez";
        const fs::path folder = fs::path(drive) / "CapStudy";
        std::error_code ec;
        // create_directories also returns false for a folder that already exists, which is why
        // exists is asked first: a false here then means failure.
        if (!fs::exists(folder, ec) && !fs::create_directories(folder, ec)) {
            platform::DebugTrace("\nError creating folder.");
            return -1;
        }
        const fs::path target = folder / name;
        if (fs::exists(target, ec)) {
            const QString ask = Text(m_pDoc, 568, "File") + " " + QString::fromStdString(name) + "  " +
                                Text(m_pDoc, 1119, "  already exists, override?");
            // Only the answer 7 keeps the existing file; any other goes on to the copy.
            if (p.message(ask, 12) == 7) return 0;
        }
        const fs::path source = fs::path(m_pDoc->DataFolder()) / "StrivelLogs" / "CapStudyLogFile.sez";
        // Without overwrite_existing, copy_file would report an error for a target that exists,
        // even after the operator agreed. The error_code form reports failures without throwing.
        if (fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec) && !ec)
            p.message(Text(m_pDoc, 631, "File copied to") + " '" + QString::fromStdString(target.string()) + "'", 1);
        else
            p.message(Text(m_pDoc, 632, "Error: Unable to copy file to USB Drive"), 1);
        return 0;
    }

    CCommView* m_pView;
    CCommDoc* m_pDoc;
    // Not owned; null whenever no study is running.
    CDlgCapStudy* m_pDialog = nullptr;
    // Last: the module goes after the screen it made.
    std::unique_ptr<platform::Module> m_pModule;
};

}  // namespace

// The handlers belong to the view as its child.
void RegisterCapStudy(CCommView* view, CCommDoc* doc) { new CCapStudyHandlers(view, doc); }
