#pragma once

// The barcode options page: whether barcodes are read, the user and part
// profile prefixes and the suffix that ends a barcode. Edits go to a working
// copy; the document's record changes only on a confirmed save.

#include <memory>

#include "Shared/Dialogs/Barcode.h"
#include "Shared/Dialogs/DlgLangBase.h"

class CDlgBarcodeOptions : public CDlgLangBase {
    Q_OBJECT
public:
    enum : int {
        IDD = 141,
        IDC_ENABLE = 1177,
        IDC_ENABLE_LABEL = 1176,
        IDC_USER_LABEL = 1182,
        IDC_USER = 1179,
        IDC_PART_LABEL = 1183,
        IDC_PART = 1180,
        IDC_SUFFIX_LABEL = 1184,
        IDC_SUFFIX = 1181,
        IDC_NOTE = 1185,
    };
    static constexpr int kLongestText = 3;

    CDlgBarcodeOptions(QWidget* parent, CLanguageTable* texts, std::shared_ptr<stBarcode> record);

    bool Saved() const { return m_bSaved; }
    bool Modified() const { return m_bModified; }
    const stBarcode& Working() const { return m_Working; }

    void OnCommand(int id) override;

protected:
    bool OnInitDialog() override;
    bool OnEraseBkgnd(ui::DeviceContext& dc) override;

private:
    void ShowWorking();
    void EditText(int id, int number, const char* prompt, std::string& field);
    void OnOK() override;

    std::shared_ptr<stBarcode> m_spRecord;
    stBarcode m_Working;
    bool m_bModified = false;
    bool m_bSaved = false;
};
