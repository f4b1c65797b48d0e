// The main view's comment handler for the shown run curve, and its curve
// export and screen picture handler.

#include <QFileDialog>
#include <QScreen>
#include <QGuiApplication>

#include <filesystem>
#include <system_error>

#include "Platform/AtomicFile.h"
#include "Platform/Trace.h"
#include "Shared/Dialogs/DlgMsg.h"
#include "Strivel/Strivel/Dialogs/LogCommentDialogs.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/View/CommView.h"
#include "Strivel/Strivel/View/ScreenBitmap.h"

namespace fs = std::filesystem;

namespace {

// The export kind that asks for a screen picture; every other kind goes to ExportCurveCsv as its
// number.
constexpr int kPictureKind = 4;

// A typed name must stay one file in its folder.
bool IsPlainFileName(const QString& name) {
    // The two dot names contain no forbidden character but stand for folders, so they are refused
    // by name. "run 1" passes, while "../run" fails at its slash.
    if (name.isEmpty() || name == "." || name == "..") return false;
    for (QChar c : name)
        if (c == '/' || c == '\\' || c == '*' || c == '?' || c == '[' || c == ']' || c.unicode() < 0x20) return false;
    return true;
}

QString Text(const CLanguageTable& table, int number, const char* fallback) {
    return QString::fromStdString(LanguageText(&table, number, fallback));
}

}  // namespace

// With edit 0 a new comment is added for the run displayed on the selected channel; any other
// value edits or deletes the comment already shown there. Both need a displayed run curve.
ui::LRESULT CCommView::OnAddLogComment(ui::WPARAM edit) {
    if (!m_pDoc) return 0;
    CCommDoc& doc = *m_pDoc;
    CChannelDataBlock& d = doc.m_ChannelData;
    const int c = d.m_nSelectedChannel;
    // A dialog runner or question function set on the view takes the place of the modal call, here
    // and in ask below.
    auto run = [this](ui::Dialog& dialog) { return m_fnRunDialog ? m_fnRunDialog(dialog) : dialog.DoModal(); };
    auto ask = [this](const QString& text, int type) {
        if (m_fnAsk) return m_fnAsk(text, type);
        CDlgMsg box;
        box.SetMessage(text, type);
        return box.DoModal();
    };
    // IsChannel has to come first: it guards the index used in the second test.
    if (!CChannelDataBlock::IsChannel(c) || !d.m_spDisplayedRun[size_t(c)]) {
        ask(Text(doc.m_Language, 577, "Log comments only supported on Run Curves."), 1);
        return 0;
    }
    const CurvePtr& curve = d.m_spDisplayedRun[size_t(c)];
    auto key = [&] { return doc.CommentKey(*curve); };
    logcomments::KeyboardFn keyboard;
    // Without a keyboard function on the view, the variable stays empty and each dialog keeps its
    // own keyboard. The adapter drops the three byte arguments, which m_fnKeyboard does not take.
    if (m_fnKeyboard)
        keyboard = [this](const QString& blank, const QString& prompt, QString* value, uint8_t, uint8_t, uint8_t) {
            return m_fnKeyboard(blank, prompt, value);
        };

    if (edit == 0) {
        CDlgAddLogComment dialog(this);
        dialog.m_pLanguage = &doc.m_Language;
        dialog.ApplyLanguage();
        dialog.m_nUnitMode = doc.GetUnitMode();
        dialog.m_pEntries = &doc.CommentList();
        // The list mode is chosen only if there are prepared comments to pick from.
        dialog.m_bListMode = doc.CommentList().empty() ? 0 : 1;
        if (keyboard) dialog.m_fnKeyboard = keyboard;
        // Number 0 with no text means nothing was entered, so nothing is stored. A non-zero number
        // without text still counts as a comment.
        if (run(dialog) != ui::IDOK || (dialog.m_nResult == 0 && dialog.m_strText.isEmpty())) return 0;
        QString text = dialog.m_strText;
        // Line breaks are stored as a marker: "a\r\nb" becomes "a&newline&b". The edit branch
        // turns the marker back into a line break for display, so both places must use the same
        // spelling.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("&newline&"));
        doc.AddLogComment(uint8_t(dialog.m_nResult), text.toStdString(), uint8_t(c), uint32_t(key()));
        return 0;
    }

    CDlgEditLogComment dialog(this);
    dialog.m_pLanguage = &doc.m_Language;
    dialog.ApplyLanguage();
    dialog.m_nUnitMode = doc.GetUnitMode();
    dialog.m_Entries = doc.CommentList();
    dialog.m_bListMode = dialog.m_Entries.empty() ? 0 : 1;
    dialog.m_bKeyboardOff = doc.IsViewerMode() ? 1 : 0;
    dialog.m_strText = QString::fromStdString(d.m_strComment[size_t(c)]).replace(QStringLiteral("&newline&"), "\r\n");
    dialog.m_nResult = d.m_nCommentNumber[size_t(c)];
    if (keyboard) dialog.m_fnKeyboard = keyboard;
    // Without an open log view the dialog's result is dropped, even after OK.
    if (run(dialog) != ui::IDOK || d.m_nLogView == 0) return 0;
    // GetComment takes the addresses of both values, so they are held in variables of their own.
    int channel = c, k = key();
    const std::string text = dialog.m_strText.toStdString();
    // Deleting needs both signs, number -1 and an empty text; -1 with a text is stored like any
    // other comment.
    if (dialog.m_nResult == -1 && text.empty()) {
        // The delete request: the stored comment goes.
        if (doc.m_pLogView) doc.m_pLogView->DeleteComment(c, k);
        d.m_strComment[size_t(c)].clear();
        d.m_nCommentNumber[size_t(c)] = 0;
    } else {
        std::string stored;
        if (doc.m_pLogView) {
            // After a replacement the search goes on from the start of the marker, which holds no
            // line break itself, so the loop moves forward and ends.
            std::string storable = text;
            for (size_t at = storable.find("\r\n"); at != std::string::npos; at = storable.find("\r\n", at))
                storable.replace(at, 2, "&newline&");
            doc.m_pLogView->SetRecordComment(c, k, dialog.m_nResult, storable);
            // The comment is read back, so the document shows what the log view now holds instead
            // of what was typed.
            stored = doc.m_pLogView->GetComment(&channel, &k);
        }
        d.m_strComment[size_t(c)] = stored;
        d.m_nCommentNumber[size_t(c)] = dialog.m_nResult;
    }
    // Sent last, once the document's text and number are both up to date.
    doc.NotifyCurveListChanged();
    return 0;
}

// Kind 4 saves the main screen as a picture, other kinds export curve points. Viewer mode picks a
// full path in a file dialog for the points; otherwise a typed plain name is used.
ui::LRESULT CCommView::OnExportCurve(ui::WPARAM kind) {
    if (!m_pDoc) return 0;
    CCommDoc& doc = *m_pDoc;
    auto keyboard = [this](const QString& blank, const QString& prompt, QString* value) {
        if (m_fnKeyboard) return m_fnKeyboard(blank, prompt, value);
        return InvokeShowKeyboard(&blank, &prompt, value, 0, 0, 0);
    };
    auto ask = [this](const QString& text, int type) {
        if (m_fnAsk) return m_fnAsk(text, type);
        CDlgMsg box;
        box.SetMessage(text, type);
        return box.DoModal();
    };
    const QString blank = Text(doc.m_Language, 154, "Error: Blank value not supported.");

    if (kind != kPictureKind) {
        if (doc.IsViewerMode()) {
            const QString path = m_fnSaveFileName
                                     ? m_fnSaveFileName()
                                     : QFileDialog::getSaveFileName(this, QString(), QString(),
                                                                    QStringLiteral("CSV (Comma delimited) (*.csv)"));
            // An empty path means that the file dialog was cancelled.
            if (!path.isEmpty()) doc.ExportCurveCsv(int(kind), path.toStdString());
            return 0;
        }
        // Leaves before the keyboard opens when no drive path is set.
        if (doc.GetDrivePath().empty()) return 0;
        QString name;
        if (!keyboard(blank, Text(doc.m_Language, 537, "Enter csv filename to export curve points to"), &name)) return 0;
        if (!IsPlainFileName(name)) {
            platform::DebugTrace("Curve export: file name refused");
            return 0;
        }
        // Only the name with its extension is handed over; the folder is not settled here.
        doc.ExportCurveCsv(int(kind), (name + ".csv").toStdString());
        return 0;
    }

    QString name;
    if (!keyboard(blank, Text(doc.m_Language, 582, "Enter filename for curve image"), &name)) return 0;
    if (!IsPlainFileName(name)) {
        ask(Text(doc.m_Language, 154, "Error: Blank value not supported."), 1);
        return 0;
    }
    const fs::path folder = fs::path(doc.GetDrivePath()) / "StrivelImages";
    std::error_code ec;
    // The drive path is tested first, since an empty one would make the folder relative to the
    // working directory. is_directory comes before create_directories because the latter also
    // returns false for a folder that already exists.
    if (doc.GetDrivePath().empty() || (!fs::is_directory(folder, ec) && !fs::create_directories(folder, ec))) {
        platform::DebugTrace("\nError creating folder.");
        return 0;
    }
    const QString file = name + ".bmp";
    const fs::path path = folder / file.toStdString();
    if (fs::exists(path, ec)) {
        const QString question = Text(doc.m_Language, 568, "File") + " " + file + " " + " " +
                                 Text(doc.m_Language, 1119, " already exists, override?");
        if (ask(question, 12) == CDlgMsg::IDC_NO) return 0;
    }
    if (!SaveScreenBitmap(path.string())) ask(QStringLiteral("Error: Unable to save ") + file, 1);
    return 0;
}

// Renders the main screen at the widget's size and writes it as a bitmap; false means that no file
// was written by this call.
bool CCommView::SaveScreenBitmap(const std::string& path) {
    // A widget with no area falls back to the stored client size, so the picture still gets usable
    // dimensions.
    const QSize size = this->size().isEmpty() ? QSize(m_nClientWidth, m_nClientHeight) : this->size();
    const QImage picture = RenderMainScreen(size);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int depth = screen ? screen->depth() : 32;
    // The screen's depth is rounded up to one of three: 8 stays 8, 16 becomes 24 and 30 becomes
    // 32. Without a screen, 32 is used.
    const std::string bytes = ScreenBitmapBytes(picture, depth <= 8 ? 8 : depth <= 24 ? 24 : 32);
    if (bytes.empty()) return false;
    std::error_code ec;
    if (platform::WriteFileAtomic(path, bytes, &ec)) return true;
    platform::DebugTrace("Screen picture not written: " + ec.message());
    return false;
}
