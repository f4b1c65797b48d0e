#pragma once

// The barcode dialog of the user manager: a scanner that types like a
// keyboard fills it wherever the focus is. A barcode starts with the user
// prefix and ends with the suffix (or Enter when there is none); the text
// between them is the user's barcode.

#include <QString>
#include <memory>
#include <optional>

#include "Shared/Dialogs/Barcode.h"
#include "Shared/Dialogs/DlgLangBase.h"

class CDlgBarcode : public CDlgLangBase {
    Q_OBJECT
public:
    enum : int { IDD = 115, IDC_PROMPT = 1000, IDC_TEXT = 1001, IDC_DELETE = 3 };

    explicit CDlgBarcode(std::shared_ptr<stBarcode> options, QWidget* parent = nullptr);

    // One typed character, from whichever control had the focus.
    void OnChar(QChar ch);
    // The barcode read so far: the text between prefix and terminator once
    // complete, empty after "Delete bar code".
    const QString& Collected() const { return m_strBarcode; }
    bool Complete() const { return m_bComplete; }

    // The text between `prefix` and the terminator of a complete scan, or
    // nothing when the scan is too short to hold both.
    static std::optional<QString> CutBarcode(const QString& scanned, const QString& prefix, const QString& suffix);

    void OnCommand(int id) override;

protected:
    bool OnInitDialog() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::shared_ptr<stBarcode> m_spOptions;
    QString m_strScanned;
    QString m_strBarcode;
    bool m_bComplete = false;
};
