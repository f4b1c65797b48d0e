#pragma once

// The call contract of TouchKeys.so, the touch keyboard and number pads,
// which callers load by name for each entry. Each export runs a modal
// window and returns 1 when an entry was accepted, else 0 with the
// out-parameters unchanged.

#include <QString>

#include <cstdint>

constexpr const char* kTouchKeysModule = "TouchKeys";

// A text: `value` is preset and receives the entry. An empty entry is refused
// with `blankError` unless that is empty or `password` is set; a password
// entry shows '*' and holds at most 30 characters; `maxLength` 0 = no limit.
using ShowKeyboardFn = uint8_t(const QString* blankError, const QString* prompt, QString* value,
                               const uint8_t* password, const uint8_t* multiLine, const uint8_t* maxLength);
constexpr const char* kShowKeyboard = "ShowKeyboard";

// A number: the prompt line is `prompt` + " " + `current`; on OK `text` gets the
// entry and `value` its leading decimal value (0 when it has none). `decimals`
// 0 allows no point; `mode` 2 is a dotted entry of up to three points, and
// `mode` 2 or bit 2 (value 4) allows no sign.
using ShowNumberPadFn = uint8_t(QString prompt, QString current, QString* text, double* value,
                                const uint8_t* decimals, const uint8_t* mode);
constexpr const char* kShowNumberPad = "ShowNumberPad";

// The same, refusing with `rangeMessage` a value below `minimum` or above
// `maximum` unless both are 0.
using ShowNumberPadRangeFn = uint8_t(QString prompt, QString current, QString* text, double* value,
                                     const uint8_t* decimals, const uint8_t* mode, QString rangeMessage,
                                     double minimum, double maximum);
constexpr const char* kShowNumberPadRange = "ShowNumberPadRange";
