#pragma once

// The comment dialogs of run curves: adding a comment with one touch on a
// predefined comment (or a custom one of the document's list, eight a page),
// or through the keyboard; editing or deleting the comment of the shown curve;
// and the edit box that opens the keyboard when touched.
//
// A comment is stored in the log set's comment file, whose entries are
// separated by ",": a typed "," is kept there as ";", so a comment can never
// break the file.

#include <QPlainTextEdit>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Dialogs/DlgLangBase.h"

class QAbstractButton;

namespace logcomments {

struct CommentName {
    int code;
    const char* name;
    int text;
};

// The predefined comments of a unit mode, in the order of the edit dialog's list.
std::vector<CommentName> PredefinedComments(uint8_t unitMode);
// The code of a free text: "Other".
int OtherCode(uint8_t unitMode);
// A typed text as the comment file can hold it.
QString StorableComment(QString text);

// The keyboard as the dialogs call it: (blank error, prompt, value in and out,
// option bytes) -> accepted. Tests give their own.
using KeyboardFn = std::function<bool(const QString& blankError, const QString& prompt, QString* value,
                                      uint8_t option1, uint8_t option2, uint8_t option3)>;
KeyboardFn TouchKeyboard();

}  // namespace logcomments

class STRIVEL_API CTouchEdit : public QPlainTextEdit {
public:
    explicit CTouchEdit(QWidget* parent = nullptr);

    uint8_t m_bKeyboardOff = 0;
    const CLanguageTable* m_pLanguage = nullptr;
    logcomments::KeyboardFn m_fnKeyboard;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class STRIVEL_API CDlgAddLogComment : public CDlgLangBase {
public:
    enum : int {
        IDD = 308,
        IDC_COMMENT_FIRST = 1190,  // 1190 to 1197, two columns row by row
        IDC_KEYBOARD = 1169,
        IDC_PREVIOUS = 1199,
        IDC_NEXT = 1200,
    };
    static constexpr int kButtons = 8;
    static constexpr size_t kMostEntries = 250;

    explicit CDlgAddLogComment(QWidget* parent = nullptr);

    int m_nResult = 0;
    QString m_strText;
    uint8_t m_nUnitMode = 0;
    uint8_t m_bListMode = 0;
    uint8_t m_nFirstShown = 0;
    const std::vector<std::string>* m_pEntries = nullptr;
    logcomments::KeyboardFn m_fnKeyboard;

    // The code a button of the fixed mode records (0: none there).
    int FixedCode(int button) const;

protected:
    bool OnInitDialog() override;
    void OnCommand(int id) override;
    bool OnEraseBkgnd(ui::DeviceContext& dc) override;

private:
    void ShowPage();
    size_t EntryCount() const;
};

class STRIVEL_API CDlgEditLogComment : public CDlgLangBase {
public:
    enum : int { IDD = 330, IDC_DELETE = 5, IDC_EDIT = 1175, IDC_SELECT = 1201 };

    explicit CDlgEditLogComment(QWidget* parent = nullptr);

    uint8_t m_nUnitMode = 0;
    uint8_t m_bKeyboardOff = 0;
    std::vector<std::string> m_Entries;
    uint8_t m_bListMode = 0;
    std::map<int, QString> m_CodeToName;
    std::map<QString, int> m_NameToCode;
    int m_nResult = 0;
    QString m_strText;
    logcomments::KeyboardFn m_fnKeyboard;
    // The list dialog: (caption, entries) -> the chosen index; tests give their own.
    std::function<std::optional<int>(const QString& caption, const QStringList& entries)> m_fnSelect;

    CTouchEdit* Edit() const { return m_pEdit; }
    QString SelectCaption() const;

protected:
    bool OnInitDialog() override;
    void OnCommand(int id) override;
    bool OnEraseBkgnd(ui::DeviceContext& dc) override;

private:
    void OnSelect();
    CTouchEdit* m_pEdit = nullptr;
    QAbstractButton* m_pSelect = nullptr;
};
