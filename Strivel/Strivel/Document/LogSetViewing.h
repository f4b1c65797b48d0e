#pragma once

// Opening a log set for viewing on the main screen: the set is marked in use
// (so the logic does not pack it away meanwhile, and a second operator
// program refuses it), handed to the log viewer, checked, and its first
// curve of every channel shown. Closing undoes it and puts the document back
// on the live connection.

#include <cstdint>
#include <functional>
#include <string>

class CCommDoc;

class CLogSetViewing {
public:
    // The big message box (caption, text); tests give their own.
    using ShowBoxFn = std::function<void(const std::string& caption, const std::string& text)>;
    // The log-set choice: false when cancelled, else the file name and its folder.
    using ChooseFn = std::function<bool(std::string* fileName, std::string* folder)>;

    explicit CLogSetViewing(CCommDoc& doc, ShowBoxFn showBox = {});

    // The set shown: 0; -1 when it was refused (its box shown, the live view back).
    int OpenLogSet(const std::string& fileName, const std::string& folder);
    // Leaves the viewing of a set that could not be shown.
    void CloseLogSet();
    // The open-log-file request of the log toolbar: choose, then open. 0 when
    // the set is shown or nothing was chosen, -1 when opening failed.
    int OnOpenLogFile(const ChooseFn& choose);
    // A running log player of `playerType` (0: none) closes when a set of
    // `setType` is shown; a single-channel player takes two-channel sets.
    static bool PlayerMustClose(uint8_t playerType, uint8_t setType);

private:
    void Box(int number, const char* text) const;

    CCommDoc& m_doc;
    ShowBoxFn m_fnShowBox;
};
