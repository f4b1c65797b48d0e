// TouchKeys: the touch keyboard and number pads. Each export runs its window
// modally on the caller's user-interface thread; nothing outlives the call.

#include "DlgKeyboard.h"
#include "NumberIME.h"
#include "Platform/Export.h"
#include "Platform/Trace.h"
#include "Shared/Dialogs/TouchKeys.h"

namespace {

// Shared body of both number pad exports. It returns 1 after OK and 0 otherwise, and writes to the
// caller's variables only after OK.
uint8_t RunNumberPad(const QString& prompt, const QString& current, QString* text, double* value,
                     const uint8_t* decimals, const uint8_t* mode, const QString& rangeMessage, double minimum,
                     double maximum) {
    // A null pointer among these returns 0 before a window is shown.
    if (!text || !value || !decimals || !mode) return 0;
    CNumberIME pad(prompt, current, *decimals, *mode, rangeMessage, minimum, maximum);
    if (pad.DoModal() != ui::IDOK) return 0;
    *text = pad.m_strText;
    *value = CNumberIME::NumericValue(pad.m_strText);
    return 1;
}

}  // namespace

// Returns 1 after OK, with the entry in *value; after Cancel it returns 0 and *value keeps its old
// text. On input *value is the text to start from.
STRIVEL_EXPORT uint8_t ShowKeyboard(const QString* blankError, const QString* prompt, QString* value,
                                    const uint8_t* password, const uint8_t* multiLine, const uint8_t* maxLength) {
    if (!value || !password || !multiLine || !maxLength) return 0;
    // The two texts are optional: a null prompt shows as empty, and a null blankError lets an
    // empty entry through.
    CDlgKeyboard keyboard(prompt ? *prompt : QString(), blankError ? *blankError : QString(), *password, *multiLine,
                          *maxLength);
    if (*password) platform::DebugTrace("Password keyboard");
    // The starting text must be in place before DoModal, because OnInitDialog fills the field from
    // m_strValue.
    if (!value->isEmpty()) keyboard.m_strValue = *value;
    if (keyboard.DoModal() != ui::IDOK) return 0;
    *value = keyboard.m_strValue;
    return 1;
}

// Passes 0 for both bounds, which turns the range check in OnOK off.
STRIVEL_EXPORT uint8_t ShowNumberPad(QString prompt, QString current, QString* text, double* value,
                                     const uint8_t* decimals, const uint8_t* mode) {
    return RunNumberPad(prompt, current, text, value, decimals, mode, QString(), 0, 0);
}

// Passing 0 for both bounds here also means no range, so rangeMessage is then never shown.
STRIVEL_EXPORT uint8_t ShowNumberPadRange(QString prompt, QString current, QString* text, double* value,
                                          const uint8_t* decimals, const uint8_t* mode, QString rangeMessage,
                                          double minimum, double maximum) {
    return RunNumberPad(prompt, current, text, value, decimals, mode, rangeMessage, minimum, maximum);
}

// The exports have the signatures that the callers look up.
static_assert(std::is_same_v<decltype(ShowKeyboard), ShowKeyboardFn>);
static_assert(std::is_same_v<decltype(ShowNumberPad), ShowNumberPadFn>);
static_assert(std::is_same_v<decltype(ShowNumberPadRange), ShowNumberPadRangeFn>);
