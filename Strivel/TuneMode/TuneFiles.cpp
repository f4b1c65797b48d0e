// The real-time mode screen's files: captures saved and loaded as .rt3 under
// RealTimeFiles/ of the program folder (named on the touch keyboard and
// chosen from a list), or through file dialogs when the screen runs offline,
// and the CSV export of a capture.

#include <QFileDialog>
#include <QMessageBox>

#include <fstream>

#include "Platform/AtomicFile.h"
#include "Platform/Module.h"
#include "Shared/Dialogs/ListDialogs.h"
#include "Shared/Records/ObjStoredFiles.h"
#include "Strivel/RealTimeCapture/CaptureFile.h"
#include "Strivel/TuneMode/DlgTuneMode.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFolder = "RealTimeFiles";

// A name typed by the operator becomes a file name: a plain name only, no
// wildcard that the load list's pattern would read.
bool IsCaptureName(const std::string& name) {
    return IsPlainFileName(name) && name.find_first_of("*?[]\\") == std::string::npos;
}

}  // namespace

// The program folder, or the data root a test or an installation names.
fs::path CDlgTuneMode::FilesFolder() const { return platform::DataFolder() / kFolder; }

std::vector<std::string> CDlgTuneMode::ListCaptureFiles() const {
    std::vector<std::string> names;
    for (const fs::path& p : platform::FindFiles(FilesFolder(), "*.RT3")) names.push_back(p.stem().string());
    return names;
}

bool CDlgTuneMode::SaveAs(const std::string& name, std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    if (!IsCaptureName(name)) return fail("\"" + name + "\" is not a plain file name");
    std::error_code ec;
    fs::create_directories(FilesFolder(), ec);
    if (ec) return fail("Cannot create " + FilesFolder().string() + ": " + ec.message());
    // An existing file of the same name in another case is the one written.
    fs::path path = FilesFolder() / (name + ".rt3");
    for (const fs::path& p : platform::FindFiles(FilesFolder(), name + ".rt3")) path = p;
    stRTFileHeader header;
    header.m_nUnitMode = m_nUnitMode;
    header.m_nUnitSetting2 = m_nUnitSetting2;
    header.m_nSampleRate = m_nSampleRate;
    header.m_nChannelSampleRate = m_nChannelSampleRate;
    for (size_t k = 0; k < kRTPlots; ++k) header.m_Spans[k] = uint32_t(std::max<int32_t>(1, m_Plots[k].m_nPlotSpan));
    const RTResult r = SaveCaptureFile(path, header, *m_spCurves);
    if (!r) return fail(r.error);
    return true;
}

bool CDlgTuneMode::LoadFrom(const fs::path& path, std::string* error) {
    stRTFileHeader header;
    auto fresh = std::make_shared<CRTCurves>();
    const RTResult r = LoadCaptureFile(path, header, *fresh);
    if (!r) {
        if (error) *error = r.error;
        return false;
    }
    setWindowTitle("Real Time Mode - " + QString::fromStdString(path.stem().string()));
    m_pController->UseStore(fresh);
    Adopt(fresh, header);
    // The host's machine type stays; the rates are the file's.
    m_nSampleRate = header.m_nSampleRate;
    m_nChannelSampleRate = header.m_nChannelSampleRate;
    m_GraphSettings.nLabelRate = m_nSampleRate;
    for (size_t k = 0; k < m_nPlotCount; ++k) FullRange(k);
    FillDisplayTypes();
    RedrawCurrent();
    return true;
}

void CDlgTuneMode::ShowFileError(const std::string& error) {
    QMessageBox::warning(this, "Error", QString::fromStdString(error));
}

void CDlgTuneMode::Save() {
    std::string error;
    if (m_bOffline) {
        const QString path = QFileDialog::getSaveFileName(this, QString(), QString(), "Real Time File (*.rt3)", nullptr,
                                                          QFileDialog::DontUseNativeDialog);
        if (path.isEmpty()) return;
        fs::path p = path.toStdString();
        if (p.extension().empty()) p += ".rt3";
        stRTFileHeader header;
        header.m_nUnitMode = m_nUnitMode;
        header.m_nUnitSetting2 = m_nUnitSetting2;
        header.m_nSampleRate = m_nSampleRate;
        header.m_nChannelSampleRate = m_nChannelSampleRate;
        for (size_t k = 0; k < kRTPlots; ++k) header.m_Spans[k] = uint32_t(std::max<int32_t>(1, m_Plots[k].m_nPlotSpan));
        if (const RTResult r = SaveCaptureFile(p, header, *m_spCurves); !r) ShowFileError(r.error);
        return;
    }
    const QString blank = LanguageText(154, "Error: Blank value not supported.");
    const QString prompt = LanguageText(1522, "Real Time file name");
    QString name;
    if (!InvokeShowKeyboard(&blank, &prompt, &name, 0, 0, 0)) return;
    if (!SaveAs(name.toStdString(), &error)) ShowFileError(error);
}

void CDlgTuneMode::Load() {
    fs::path path;
    if (m_bOffline) {
        const QString chosen = QFileDialog::getOpenFileName(this, QString(), QString(), "Real Time File (*.rt3)",
                                                            nullptr, QFileDialog::DontUseNativeDialog);
        if (chosen.isEmpty()) return;
        path = chosen.toStdString();
    } else {
        CDlgListFiles list;
        list.m_pLanguage = m_pLanguage;
        list.FillFileList(QString::fromStdString((FilesFolder() / "*.RT3").string()),
                          LanguageText(1523, "Select Real Time file to open"));
        if (list.DoModal() != ui::IDOK) return;
        const std::string name = list.GetSelection().toStdString();
        if (name.empty()) return;
        // The file as it is spelt on disk, whatever the case of its extension.
        const auto found = platform::FindFiles(FilesFolder(), name + ".RT3");
        if (found.empty()) return ShowFileError("Unable to open " + name);
        path = found.front();
    }
    std::string error;
    if (!LoadFrom(path, &error)) ShowFileError(error);
}

void CDlgTuneMode::ExportCsv() {
    const std::shared_ptr<RTCurveData> capture = m_spCurves->Capture(m_nCurrentPlot, 0);
    if (!capture) return;
    QString path = QFileDialog::getSaveFileName(this, QString(), QString(), "Text File (*.csv)", nullptr,
                                                QFileDialog::DontUseNativeDialog);
    if (path.isEmpty()) return;
    if (!path.endsWith(".csv", Qt::CaseInsensitive)) path += ".csv";
    if (!platform::WriteFileAtomic(path.toStdString(), tunemode::CsvExport(*capture)))
        ShowFileError("Unable to write " + path.toStdString());
}
