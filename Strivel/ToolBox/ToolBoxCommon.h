#pragma once

// What the tools window and its pages share: their numbers, the reports to
// the host's main view, the touch message box, toggles and value buttons,
// and the starting of outside programs.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Ui/Dialog.h"
#include "Platform/Ui/Messages.h"

namespace ui {
class ImageRes;
class PictureButton;
}  // namespace ui

namespace toolbox {

// Pictures of the picture library.
constexpr int kImageOk = 154;
constexpr int kImageToggleOn = 366;
constexpr int kImageAbout = 5060;
constexpr int kImageLanguage = 373;
constexpr int kImageRefresh = 120;
constexpr int kImageAboutPicture = 5003;
constexpr int kImagePrevious = 5061;
constexpr int kImageNext = 5062;
constexpr int kImageLearnPeak = 113;
constexpr int kImageRunPeak = 114;
constexpr int kImageCalculator = 193;

// Big message box answers and button sets.
constexpr int kAnswerYes = 1;
constexpr int kAnswerNo = 7;
constexpr int kAnswerCancel = 2;
constexpr int kButtonsOk = 0x01;
constexpr int kButtonsYesNo = 0x0C;
constexpr int kButtonsYesNoCancel = 0x0E;

constexpr int kTextCurrentValue = 155;

// A command posted to a window of ours (the platform's WM_COMMAND): it
// reaches the window's OnCommand with wParam as the control number.
constexpr unsigned kPostedCommand = ui::WM_USER + 0x3A0;
void InstallPostedCommands(ui::Dialog& dialog);
void PostCommand(QObject* dialog, int id);

// The host's main view (the active view of the program's main frame).
// A page that changed a record of the document in place sends the report
// (UM_SEND_CONFIG_ALL) rather than posting it: the unit's own copy of the
// record may arrive before a posted message is handled and take the
// change's place, so the change would never reach the unit.
ui::LRESULT SendToHost(unsigned id, ui::WPARAM wParam = 0, ui::LPARAM lParam = 0,
                       std::unique_ptr<ui::MessagePayload> payload = {});
void PostToHost(unsigned id, ui::WPARAM wParam = 0, ui::LPARAM lParam = 0,
                std::unique_ptr<ui::MessagePayload> payload = {});

// The touch message box; the answer.
int ShowBigMessage(const QString& caption, const QString& text, int buttons);

// Starts a program with its argument vector, never through a shell; tests
// put a recorder in its place.
using ProgramStarter = std::function<bool(const std::vector<std::string>& argv)>;
bool StartProgram(const std::vector<std::string>& argv);
void SetProgramStarter(ProgramStarter starter);

// The picture of `id` on a picture button (none without the library).
void SetButtonImage(ui::Dialog& dialog, int id, int image);
// A toggle shows the tick picture when on and no picture when off.
void SetToggle(ui::Dialog& dialog, int id, bool on);
bool ToggleIsOn(const ui::Dialog& dialog, int id);

// The leading decimal digits of a typed text as a number; none gives 0.
long LeadingNumber(const QString& text);

}  // namespace toolbox
