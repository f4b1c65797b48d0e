#pragma once

// Batch bar codes before a channel is re-armed: the operator scans the batch
// items of the channel's part profile (terminal, seal, wire, die or named
// items); the scans go into the channel's part profile data record, which is
// sent to the unit, and only then is the channel re-armed.

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "Platform/Ui/Dialog.h"
#include "Shared/Dialogs/LanguageTable.h"

class CObjConfigPartProfileData;
class CObjConfigPartProfileOptions;

namespace batchcodes {

// A scan for an item of `length` characters of `charClass` (1 digits, 2 digits
// or letters, 3 letters, any other value any character).
bool AcceptsCode(const std::string& code, uint8_t length, uint8_t charClass);
// The item's name by its kind: 1 Terminal, 2 Seal, 3 Wire, 4 Die, 100 its own name, else Unknown.
QString ItemName(uint8_t kind, const std::string& ownName);

}  // namespace batchcodes

class CDlgBatchBarcode : public ui::Dialog {
public:
    static constexpr int kItems = 5;
    enum : int { IDC_CHANNEL = 1259, IDC_PROMPT_FIRST = 1253, IDC_KEYBOARD = 1258 };

    explicit CDlgBatchBarcode(QWidget* parent = nullptr);

    void Setup(std::shared_ptr<CObjConfigPartProfileOptions> options, std::shared_ptr<CObjConfigPartProfileData> data,
               bool twoChannel);
    QString GetItemName(int item) const;
    void ShowPrompt();
    // A scanned or typed code for the current item; a code that does not fit is ignored.
    void AcceptCode(const QString& code);
    void OnKeyboard();
    void OnCommand(int id) override;
    int CurrentItem() const { return m_nItem; }
    const QString& ScanBuffer() const { return m_strScan; }

    CLanguageTable* m_pLanguage = nullptr;
    // The keyboard of OnKeyboard; tests give their own.
    std::function<bool(const QString& prompt, QString* value)> m_fnKeyboard;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::shared_ptr<CObjConfigPartProfileOptions> m_spOptions;
    std::shared_ptr<CObjConfigPartProfileData> m_spData;
    int m_nItem = 0;
    QString m_strScan;
    QWidget* m_pParent;
    uint8_t m_nChannel = 0;
    std::array<QString, kItems> m_strCodes;
    bool m_bTwoChannel = false;
};
