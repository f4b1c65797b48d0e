/*
 * Builds the form from one table of fields, fills it from the information file and writes the
 * edits back to that file and to the caller's record. Text comes in through OnInitDialog and
 * ShowPress and goes out through Store; in between, the controls alone hold what was typed. The
 * two sensor fields serve both presses, and the press in the record says whose texts they show, so
 * Store has to run before ShowPress changes it. A touch on a field leads to EditField, which opens
 * the keyboard or the number pad and passes an accepted entry to SetFieldText.
 */
#include "Strivel/CalibrateVZK/DlgCalibrateInfo.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QMouseEvent>
#include <QPushButton>

#include <functional>

#include "Platform/Ui/ActiveView.h"
#include "Platform/Ui/ImageRes.h"
#include "Platform/Ui/PictureButton.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Dialogs/BigMessageBox.h"
#include "Strivel/CalibrateVZK/CalibrationMessages.h"

namespace {

// A text box of several lines that the operator fills on the keyboard: a
// touch on it asks for the keyboard, typing into it directly is not offered.
class TouchTextBox : public QPlainTextEdit {
public:
    explicit TouchTextBox(std::function<void()> touched) : m_fnTouched(std::move(touched)) {}

protected:
    // The base class handles the release first, because the callback opens the keyboard and comes
    // back only when the entry is over.
    void mouseReleaseEvent(QMouseEvent* event) override {
        QPlainTextEdit::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && m_fnTouched) m_fnTouched();
    }

private:
    std::function<void()> m_fnTouched;
};

// One row of the form: the ids of the value control and of its label, the number of the label's
// language text, the built-in English text and the top edge of the row.
struct Field {
    int id;
    int labelId;
    int number;
    const char* label;
    int y;
};
// The constructor, the label texts and OnCommand all walk this table, so a new row is laid out and
// opens the keyboard without more code. OnInitDialog and Store name their fields one by one and
// need a line each for it.
constexpr Field kFields[] = {
    {CDlgCalibrateInfo::IDC_COMPANY, 1039, 2131, "Company:", 38},
    {CDlgCalibrateInfo::IDC_ADDRESS, 1040, 2032, "Address:", 70},
    {CDlgCalibrateInfo::IDC_MONITOR_SERIAL, 1041, 2133, "KRM Serial Number:", 140},
    {CDlgCalibrateInfo::IDC_MAKE, 1043, 2037, "Make:", 196},
    {CDlgCalibrateInfo::IDC_MODEL, 1044, 2126, "Model:", 228},
    {CDlgCalibrateInfo::IDC_DEVICE_SERIAL, 1046, 2035, "Serial number:", 260},
    {CDlgCalibrateInfo::IDC_DATE_CODE, 1047, 2127, "Date code on device:", 292},
    {CDlgCalibrateInfo::IDC_SENSOR_PART, 1048, 2034, "Part Number:", 354},
    {CDlgCalibrateInfo::IDC_SENSOR_SERIAL, 1049, 2035, "Serial Number:", 386},
    {CDlgCalibrateInfo::IDC_LIMIT, 1050, 2116, "Calibration Limit +/-:", 418},
};

}  // namespace

// The record is not owned and is written until the dialog ends, so it must not be null and must
// outlive the dialog.
CDlgCalibrateInfo::CDlgCalibrateInfo(stReportInfo* info, uint8_t unitMode, uint8_t unitSetting2,
                                     std::filesystem::path file, QWidget* parent)
    : CDlgLangBase(parent), m_pInfo(info), m_nUnitMode(unitMode), m_File(std::move(file)) {
    (void)unitSetting2;
    setWindowTitle("Calibration Information");
    SetClientSize(620, 475);
    auto* title = new QLabel;
    title->setAlignment(Qt::AlignCenter);
    AddControl(IDC_TITLE, title, QRect(10, 5, 600, 28));
    for (const Field& f : kFields) {
        auto* label = new QLabel(f.label);
        label->setAttribute(Qt::WA_TranslucentBackground);
        AddControl(f.labelId, label, QRect(10, f.y, 190, 28));
        if (f.id == IDC_ADDRESS) {
            // Several lines: a touch opens the keyboard of several lines on them.
            auto* edit = new TouchTextBox([this] { EditField(IDC_ADDRESS); });
            edit->setReadOnly(true);
            edit->setStyleSheet("background: white;");
            // The address box reaches from 70 to 134 and so ends just above the row at 140.
            AddControl(f.id, edit, QRect(205, f.y, 400, 64));
        } else {
            // A touch field: a click opens the keyboard (the limit: the number pad).
            auto* button = new QPushButton;
            button->setStyleSheet("text-align: left; background: white;");
            // The limit's button is 100 wide and ends at 305, which leaves room for the percent
            // sign at 310.
            AddControl(f.id, button, QRect(205, f.y, f.id == IDC_LIMIT ? 100 : 400, 28));
        }
    }
    auto* percent = new QLabel("%");
    percent->setAttribute(Qt::WA_TranslucentBackground);
    AddControl(1062, percent, QRect(310, 418, 30, 28));
    auto* group = new QLabel("Calibrate Device:");
    AddControl(1045, group, QRect(10, 172, 250, 22));
    AddControl(1042, new QLabel("Sensor"), QRect(10, 326, 250, 22));
    AddControl(IDC_PRESS_1, new ui::PictureButton("Press 1"), QRect(420, 324, 90, 26));
    AddControl(IDC_PRESS_2, new ui::PictureButton("Press 2"), QRect(515, 324, 90, 26));
    AddControl(IDC_START, new ui::PictureButton("Start"), QRect(420, 419, 90, 52));
    AddControl(IDC_CLOSE, new ui::PictureButton, QRect(520, 419, 90, 52));
}

bool CDlgCalibrateInfo::OnInitDialog() {
    SetBackgroundColour(DialogBackgroundColour());
    // Without the images the buttons stay as they were built: Start with its text, Close with
    // none.
    if (const auto images = ui::ImageRes::Load()) {
        if (auto* b = Item<ui::PictureButton>(IDC_CLOSE)) b->SetImage(images.get(), 154);
        if (auto* b = Item<ui::PictureButton>(IDC_START)) b->SetImage(images.get(), 371);
    }
    for (const Field& f : kFields) SetControlText(f.labelId, f.number, f.label);
    SetControlText(1045, 2036, "Calibrate Device:");
    SetControlText(1042, 1076, "Sensor");
    SetControlText(IDC_PRESS_1, 2128, "Press 1");
    SetControlText(IDC_PRESS_2, 2129, "Press 2");
    // This default stands when the file cannot be read; a successful read replaces it below.
    SetDlgItemText(IDC_LIMIT, "5.0");
    if (calibration::ReadInfoFile(m_File, *m_pInfo)) {
        SetDlgItemText(IDC_COMPANY, QString::fromStdString(m_pInfo->company));
        // The record keeps the address with CR LF line ends and the text box works with LF alone.
        // Store turns them back.
        if (auto* address = Item<QPlainTextEdit>(IDC_ADDRESS))
            address->setPlainText(QString::fromStdString(m_pInfo->address).replace("\r\n", "\n"));
        SetDlgItemText(IDC_MONITOR_SERIAL, QString::fromStdString(m_pInfo->monitorSerial));
        SetDlgItemText(IDC_MAKE, QString::fromStdString(m_pInfo->deviceMake));
        SetDlgItemText(IDC_MODEL, QString::fromStdString(m_pInfo->deviceModel));
        SetDlgItemText(IDC_DEVICE_SERIAL, QString::fromStdString(m_pInfo->deviceSerial));
        SetDlgItemText(IDC_DATE_CODE, QString::fromStdString(m_pInfo->deviceDateCode));
        SetDlgItemText(IDC_LIMIT, QString::asprintf("%.1f", m_pInfo->limitPercent));
    }
    ShowItem(IDC_PRESS_1, m_nUnitMode == 2);
    ShowItem(IDC_PRESS_2, m_nUnitMode == 2);
    // This comes after the read because it shows the sensor texts from the record. It also sets
    // the press to 1, whatever the record held before.
    ShowPress(1);
    return true;
}

// Makes the given press the current one and loads its sensor texts over those on screen. Texts of
// the previous press that were not stored before the call are lost.
void CDlgCalibrateInfo::ShowPress(uint8_t press) {
    m_pInfo->press = press;
    SetDlgItemText(IDC_TITLE, press == 2 ? LanguageText(2046, "Press 2 Calibration Information")
                                         : LanguageText(2045, "Press 1 Calibration Information"));
    const size_t p = press == 2 ? 1 : 0;
    SetDlgItemText(IDC_SENSOR_PART, QString::fromStdString(m_pInfo->sensorPartNumber[p]));
    SetDlgItemText(IDC_SENSOR_SERIAL, QString::fromStdString(m_pInfo->sensorSerialNumber[p]));
}

// Copies the controls into the record and writes the file. Only the current press's sensor entries
// are replaced; the other press keeps what the record already holds.
void CDlgCalibrateInfo::Store() {
    stReportInfo& info = *m_pInfo;
    info.company = GetDlgItemText(IDC_COMPANY).toStdString();
    if (auto* address = Item<QPlainTextEdit>(IDC_ADDRESS))
        info.address = address->toPlainText().replace("\n", "\r\n").toStdString();
    info.monitorSerial = GetDlgItemText(IDC_MONITOR_SERIAL).toStdString();
    info.deviceMake = GetDlgItemText(IDC_MAKE).toStdString();
    info.deviceModel = GetDlgItemText(IDC_MODEL).toStdString();
    info.deviceSerial = GetDlgItemText(IDC_DEVICE_SERIAL).toStdString();
    info.deviceDateCode = GetDlgItemText(IDC_DATE_CODE).toStdString();
    info.limitPercent = GetDlgItemText(IDC_LIMIT).toDouble();
    const size_t p = info.press == 2 ? 1 : 0;
    info.sensorPartNumber[p] = GetDlgItemText(IDC_SENSOR_PART).toStdString();
    info.sensorSerialNumber[p] = GetDlgItemText(IDC_SENSOR_SERIAL).toStdString();
    calibration::WriteInfoFile(m_File, info);
}

void CDlgCalibrateInfo::SetFieldText(int id, const QString& text) {
    if (id == IDC_ADDRESS) {
        if (auto* address = Item<QPlainTextEdit>(IDC_ADDRESS)) address->setPlainText(text);
        return;
    }
    if (id != IDC_LIMIT) return SetDlgItemText(id, text);
    // The limit stays within 1 to 25 percent.
    const double v = text.toDouble();
    // An entry of 30 becomes 25.0 and 0.5 becomes 1.0, while 7.25 stays as typed. An empty text
    // reads as 0 and so becomes 1.0.
    SetDlgItemText(IDC_LIMIT, v > 25 ? QString("25.0") : v < 1 ? QString("1.0") : text);
}

// Opens the entry pad that suits the field and waits for it. If the operator gives up the entry,
// the field keeps its text.
void CDlgCalibrateInfo::EditField(int id) {
    if (id == IDC_LIMIT) {
        QString text;
        double value = 0;
        if (InvokeShowNumberPad(LanguageText(2130, "Calibration limit"), QString(), &text, &value, 1, 0))
            SetFieldText(IDC_LIMIT, text);
        return;
    }
    QString value = GetDlgItemText(id);
    const QString blank, prompt;
    const uint8_t lines = id == IDC_ADDRESS ? 1 : 0;
    if (InvokeShowKeyboard(&blank, &prompt, &value, 0, lines, 0)) SetFieldText(id, value);
}

void CDlgCalibrateInfo::OnCommand(int id) {
    switch (id) {
    case IDC_PRESS_1:
    case IDC_PRESS_2:
        // The sensor texts on screen still belong to the old press, so they are stored before
        // ShowPress switches.
        Store();
        ShowPress(id == IDC_PRESS_2 ? 2 : 1);
        return;
    case IDC_START: {
        CBigMessageBox box(0, this);
        const int answer = box.ShowOnce(
            LanguageText(603, "Warning"),
            LanguageText(2030, "You must clear Calibration data before Calibrating VZK Monitor. Clear old calibration "
                               "data from VZK Monitor?"),
            CBigMessageBox::MB_FLAG_YES | CBigMessageBox::MB_FLAG_NO, false);
        // Any answer but yes leaves the dialog open, with nothing sent and nothing stored.
        if (answer != 1) return;
        // A gain of 1 and an offset of 0 leave a measured force as it is, which undoes the old
        // calibration of the chosen press.
        calibration::SendCalibration(1.0, 0.0, m_pInfo->press);
        Store();
        EndDialog(ui::IDOK);
        return;
    }
    case IDC_CLOSE:
        Store();
        // The edits are kept here too; the result only tells the caller that Start was not chosen.
        EndDialog(ui::IDCANCEL);
        return;
    default:
        for (const auto& f : kFields)
            if (f.id == id) return EditField(id);
        CDlgLangBase::OnCommand(id);
    }
}

// Dismissing the dialog keeps the edits just as Close does, so they are stored before the base
// class ends it.
void CDlgCalibrateInfo::OnCancel() {
    Store();
    CDlgLangBase::OnCancel();
}
