#pragma once

// The base of every page of the configuration window: the container and the
// channel it shows, a private copy of the container's record handles, the
// read-only / modified / saved flags, the window's language texts and the
// change log; number entry through the touch number pad with a range check,
// check buttons, channel stepping and the reports to the host view.

#include <QString>

#include <cstdint>
#include <memory>
#include <string>

#include "Shared/Contracts/ConfigBase.h"
#include "Shared/Dialogs/DlgLangBase.h"

namespace config {

// The page background and the texts every page shares.
constexpr int kTextCurrentValue = 155;
constexpr int kTextRange = 1093;
constexpr int kTextDataError = 1094;
constexpr int kTextSaveQuestion = 1128;
constexpr int kTextSaveCaption = 1510;
constexpr int kTextSignature = 1092;
constexpr int kTextEnabled = 158;
constexpr int kTextDisabled = 148;
constexpr int kTextApplyToAll = 152;
constexpr int kBitmapTick = 366;
constexpr int kBitmapChannel = 5076;
constexpr ui::LPARAM kAllChannels = 254;

// Big message box answers and button sets.
constexpr int kAnswerYes = 1;
constexpr int kAnswerNo = 7;
constexpr int kAnswerCancel = 2;
constexpr int kButtonsOk = 0x01;
constexpr int kButtonsYesNo = 0x0C;
constexpr int kButtonsYesNoCancel = 0x0E;

// The records' integer encodings: tenths rounded, and truncated.
inline int32_t Tenths(double v) { return int32_t(v * 10.0 + 0.5); }
inline int32_t TenthsTruncated(double v) { return int32_t(v * 10.0); }

// Sends message `id` (wParam = id) to the host's active view; the answer.
ui::LRESULT SendToHost(unsigned id, ui::LPARAM lParam);
ui::LRESULT SendToHost(unsigned id, ui::WPARAM wParam, ui::LPARAM lParam, std::unique_ptr<ui::MessagePayload> payload);

// The touch message box, owned by the program's main window; the answer.
int ShowBigMessage(const QString& caption, const QString& text, int buttons);

// "%.1f" ... for 1 to 3 digits, else "%.0f".
QString FormatValue(double value, int digits);

}  // namespace config

class CDlgConfig : public CDlgLangBase {
    Q_OBJECT
public:
    static constexpr int kPageHeight = 450;

    CDlgConfig(int templateId, QWidget* parent, const CLanguageTable* texts);
    ~CDlgConfig() override;

    // Asked before the page is left or the channel changes; true = go on.
    virtual bool ConfirmSave() { return true; }
    // Copies the current channel's records into the page and shows them.
    virtual void LoadFromConfig() {}
    // Number entry on control `id`; true when a value in range was accepted
    // (the control then shows it and the page is modified).
    virtual bool EditValue(int id, double* value, const QString& unit, uint8_t digits, uint8_t padOption,
                           double minimum, double maximum);
    // The page's own range table; the base accepts every value.
    virtual bool CheckRange(int id, double* value, uint8_t digits, double minimum, double maximum);
    virtual void SetReadOnly() { m_bReadOnly = 1; }

    void SetContainer(CObjConfigContainer* container) { m_pContainer = container; }
    void SetChannel(int channel) { m_nChannel = channel; }
    int Channel() const { return m_nChannel; }
    void SetUserBlock(const stLoggedUserBlock* user) { m_pUserBlock = user; }
    void SetSecurityLog(std::shared_ptr<CSecurityLoggingBase> log) { m_spChangeLog = std::move(log); }
    void TakeContainerCopy(const CObjConfigContainer& container) { m_ContainerCopy = container; }
    // The next channel whose group holds a post-analysis record; past 19 is 0.
    void NextUsedChannel();
    // " SIGNATURE - <channel + 1>".
    void SetTitle(int id);
    void SetValueText(int id, double value, int digits);
    // A check button: tick picture when on, none when off.
    void SetCheckButton(int id, bool on);
    // A page control labelled from the language texts.
    void Label(int id, int textId, const QString& defaultText) { SetControlText(id, textId, defaultText); }

    bool IsModified() const { return m_bModified != 0; }
    bool IsSaved() const { return m_bSaved != 0; }
    bool IsReadOnly() const { return m_bReadOnly != 0; }
    void SetModified(bool modified) { m_bModified = modified ? 1 : 0; }
    void SetSaved(bool saved) { m_bSaved = saved ? 1 : 0; }
    int TemplateId() const { return m_nTemplateId; }
    uint8_t m_bPageFlag = 0;  // the capture-type page: the program runs as the log player

    // Writes one change-log line when the sink is set.
    void Log(const std::string& text) const;

protected:
    void OnCancel() override {}  // a page has no cancel; Esc leaves it open
    bool OnEraseBkgnd(ui::DeviceContext& dc) override;
    // The range message of the pages (bounds with one decimal when `decimals`); always false.
    bool RefuseRange(double minimum, double maximum, bool decimals = false) const;
    // The save question: kAnswerYes, kAnswerNo or kAnswerCancel.
    int AskSave() const;
    // The save question with a No carried out: the changes are dropped and
    // that is logged. kAnswerYes when the caller is to save, else kAnswerNo or
    // kAnswerCancel.
    int AskSaveDroppingOnNo();
    // The record of the page's channel in `slot`, or null.
    CObjConfig* Record(CObjConfigContainer::Slot slot, int channel = -1) const;
    CObjConfig* UnitSettings() const { return m_pContainer ? m_pContainer->m_spConfigDevice.get() : nullptr; }
    // The machine type (unit settings value 0), 0 without unit settings.
    uint8_t MachineType() const;
    // True when channel group 1 has no post-analysis record (a one-channel unit).
    bool SingleChannel() const;
    // A push button for a value or toggle, and a transparent label.
    QWidget* AddButton(int id, const QString& text, const QRect& rect, int fontPixels = 0);
    QWidget* AddLabel(int id, const QString& text, const QRect& rect, int fontPixels = 0);
    QWidget* AddCheckButton(int id, const QRect& rect);

    CObjConfigContainer* m_pContainer = nullptr;
    CObjConfigContainer m_ContainerCopy;
    const stLoggedUserBlock* m_pUserBlock = nullptr;
    int m_nChannel = 0;
    uint8_t m_bReadOnly = 0;
    uint8_t m_bModified = 0;
    uint8_t m_bSaved = 0;
    CLanguageTable m_Texts;  // a copy of the window's texts
    std::shared_ptr<CSecurityLoggingBase> m_spChangeLog;
    int m_nTemplateId;
};
