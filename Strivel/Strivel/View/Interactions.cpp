// The message map entries of the operator's interactions with the main view.

#include "CommView.h"

#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Dialogs/DlgLangBase.h"
#include "Strivel/Strivel/Document/CommDoc.h"

// Sets the default number pad and ties each message to a member function, whose return value
// becomes the message's result. The lambdas capture this, so the view must outlive its map
// entries. Running it again puts the default number pad back in place of one set from elsewhere.
void CCommView::RegisterInteractionHandlers() {
    m_fnNumberPad = [](const QString& title, uint8_t decimals) -> std::optional<double> {
        QString text;
        double value = 0;
        // A cancelled pad gives nullopt, which keeps it apart from an entered 0. The typed text is
        // dropped; callers get only the number.
        if (!InvokeShowNumberPad(title, QString(), &text, &value, decimals, 4)) return std::nullopt;
        return value;
    };
    ui::MessageMap& map = ui::MessageMap::Of(this);
    // The configuration-change family goes by wParam, whichever number carried it.
    for (unsigned id : {UM_CONFIG_CHANGED, UM_CONFIG_CHANGED_CAPTURE_A, UM_CONFIG_CHANGED_CAPTURE_B,
                        UM_CONFIG_CHANGED_LEARN, UM_CONFIG_CHANGED_MACHINE_IO, UM_CONFIG_CHANGED_INPUTS,
                        UM_CONFIG_CHANGED_OPTIONS, UM_CLEAR_COUNTERS, UM_CONFIG_CHANGED_1234, UM_SEND_CONFIG_ALL,
                        UM_CONFIG_CHANGED_BATCH_OPTIONS, UM_BATCH_BARCODES_DONE})
        map.On(id, [this](ui::Message& m) { return OnConfigChanged(m.wParam, m.lParam); });
    map.On(UM_SUSPEND_CHANNEL_MODE, [this](ui::Message& m) { return OnSuspendChannelMode(m.wParam, m.lParam); });
    map.On(UM_NAV_BAR_VALUE, [this](ui::Message& m) { return OnNavBarValue(m.wParam, m.lParam); });
    map.On(UM_NAV_STEP, [this](ui::Message& m) { return OnNavStep(m.wParam); });
    map.On(UM_OVERALL_TOLERANCE, [this](ui::Message& m) { return OnOverallTolerance(m.wParam); });
    map.On(UM_OPEN_TOLERANCE_ENTRY, [this](ui::Message&) { return OnOpenToleranceEntry(); });
    map.On(UM_SAVE_RESTORE_SCREEN, [this](ui::Message& m) { return OnSaveRestoreScreen(m.wParam, m.lParam); });
    map.On(UM_START_ANIMATION, [this](ui::Message& m) { return OnStartAnimation(m.wParam); });
    map.On(UM_CHECK_USER_LEVEL, [this](ui::Message&) { return OnCheckUserLevel(); });
    // The type is cut to one byte, so just the low eight bits of wParam reach the handler.
    map.On(UM_MACHINE_TYPE_CHANGED, [this](ui::Message& m) { return OnUnitTypeChanged(uint8_t(m.wParam)); });
    map.On(UM_RELEASE_OVERLAY, [this](ui::Message&) { return OnReleaseOverlay(); });
    map.On(UM_SET_CHANNEL_COUNT, [this](ui::Message& m) -> ui::LRESULT {
        // The document is checked when the message arrives, not at registration, so the handlers
        // can be registered before there is one.
        if (m_pDoc) m_pDoc->SetChannelCount(uint8_t(m.wParam));
        return 0;
    });
    map.On(UM_MENU_COMMAND, [this](ui::Message& m) { return OnMenuCommand(m.wParam, m.lParam); });
    map.On(UM_CLEAR_COUNTERS_PROMPT, [this](ui::Message&) { return OnClearCountersPrompt(); });
    map.On(UM_INPUT_OVERRIDE, [this](ui::Message&) { return OnInputOverride(); });
    map.On(UM_WRONG_DAQ, [this](ui::Message&) { return OnWrongDaq(); });
    map.On(UM_SHOW_WIRE_TOOL_INFO, [this](ui::Message& m) -> ui::LRESULT {
        // A missing payload, or one of another type, is passed on as an empty string, so the
        // handler runs either way.
        const auto* block = dynamic_cast<BytesPayload*>(m.payload.get());
        return OnShowWireToolInfo(m.wParam, block ? block->bytes : std::string());
    });
    map.On(UM_SHOW_LOGGING_INFO, [this](ui::Message&) { return OnShowLoggingInfo(); });
    // Both parameters are masked to their low byte: a wParam of 0x0102 arrives as 2. The log-in
    // variant below does the same, so the two handlers see the same value range.
    map.On(UM_CHANNEL_RESULT, [this](ui::Message& m) { return OnChannelResult(m.wParam & 0xFF, m.lParam & 0xFF); });
    map.On(UM_CHANNEL_RESULT_LOGIN,
           [this](ui::Message& m) { return OnChannelResultLogin(m.wParam & 0xFF, m.lParam & 0xFF); });
    map.On(UM_USB_USER_LOGIN, [this](ui::Message&) { return OnUsbUserLogin(); });
}
