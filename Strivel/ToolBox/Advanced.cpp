/*
 * Lays out the maintenance buttons, decides on opening which of them the user and the unit get,
 * and turns clicks into sub-pages, a started program or messages to the host. OnInitDialog works
 * out visibility and m_nInfoKind once, so the public members have to be set before the page opens;
 * OnCommunicationInfo later acts on that kind. While the I/O page is open, m_pAdvanceIO lets
 * SetOutputStatus pass status bits through to it. LinkMessageText stands apart from the dialog
 * state and turns a stored binary message into readable lines.
 */
#include "Strivel/ToolBox/Advanced.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Platform/Module.h"
#include "Platform/Ui/PictureButton.h"
#include "Shared/Bytes.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Strivel/ToolBox/BarcodeOptions.h"
#include "Strivel/ToolBox/DateNetwork.h"
#include "Strivel/ToolBox/DisplayPages.h"
#include "Strivel/ToolBox/OptionPages.h"
#include "Strivel/ToolBox/ToolBoxCommon.h"

namespace toolbox {

namespace {

constexpr size_t kImage200 = 89, kImage201 = 130;

// Little-endian fields of a fixed image.
struct Image {
    std::vector<uint8_t> b;
    // Builds the value from the lowest byte up: bytes 34 12 give 0x1234, which is 4660. There is
    // no bounds check, so at + n must stay within the image, and n may be at most 8. The largest
    // reads below end at 88 of 89 bytes and at 96 of 130.
    uint64_t U(size_t at, size_t n) const {
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v |= uint64_t(b[at + i]) << (8 * i);
        return v;
    }
    // Copies the bit pattern instead of converting the number, so bytes 00 00 80 3F give 1.0.
    float F(size_t at) const {
        const uint32_t bits = uint32_t(U(at, 4));
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    // Stops at the first zero byte or at the field's width, so a completely filled field needs no
    // terminator.
    std::string Text(size_t at, size_t width) const {
        std::string t;
        for (size_t i = 0; i < width && b[at + i]; ++i) t += char(b[at + i]);
        return t;
    }
};

std::string Format(const char* f, ...) __attribute__((format(printf, 1, 2)));
// The buffer holds 511 characters and a terminator; vsnprintf cuts anything longer. Long texts are
// therefore put together from several calls.
std::string Format(const char* f, ...) {
    char text[512];
    va_list args;
    va_start(args, f);
    std::vsnprintf(text, sizeof text, f, args);
    va_end(args);
    return text;
}

}  // namespace

// Picks the layout from the first byte, copies the message into a zeroed image of that layout's
// size and prints fields at fixed offsets. The channel counts from 0 and is printed from 1, in
// layout 200 only.
std::string LinkMessageText(const std::string& message, int channel) {
    if (message.empty()) return {};
    const std::string body = message.substr(0, message.size() - 1);  // the document's channel byte goes
    const uint8_t layout = uint8_t(message[0]);
    const size_t size = layout == 200 ? kImage200 : layout == 201 ? kImage201 : 0;
    if (!size) return {};
    // The message is copied into the image only as far as both reach; what
    // it does not cover reads 0.
    Image m{std::vector<uint8_t>(size, 0)};
    // Bounded by both lengths: a short message leaves zeros at the end of the image, and a long
    // one cannot write past it.
    std::memcpy(m.b.data(), body.data(), std::min(body.size(), size));
    std::string t;
    if (layout == 200) {
        t = Format("Channel Number: %u", unsigned(channel + 1));
        // One wire block takes 42 bytes: location 2, two size bytes, article number 10, two size
        // bytes, resistance text 20, cross section 4, colour 2. The second block therefore starts
        // at 42 and the tool numbers at 84.
        auto wire = [&](const char* p, const char* location, size_t at) {
            t += Format("\n%s: %u", location, unsigned(m.U(at, 2)));
            t += Format("\n%sArticleNumberCapacity: %u\n%sArticleNumberSize: %u\n%sArticleNumber: %.10s", p,
                        unsigned(m.U(at + 2, 1)), p, unsigned(m.U(at + 3, 1)), p, m.Text(at + 4, 10).c_str());
            t += Format("\n%sStringCapacity: %u\n%sStringSize: %u\n%sResistanceInfo: %.20s", p,
                        unsigned(m.U(at + 14, 1)), p, unsigned(m.U(at + 15, 1)), p, m.Text(at + 16, 20).c_str());
            t += Format("\n%sCrossSection: %f\n%sColor: %u", p, double(m.F(at + 36)), p, unsigned(m.U(at + 40, 2)));
        };
        wire("UW", "UWWireLocatio", 0);
        wire("LW", "LWWireLocation", 42);
        t += Format("\nUTToolNumber: %u\nUTToolNumber2: %u", unsigned(m.U(84, 2)), unsigned(m.U(86, 2)));
        return t;
    }
    t = Format("Version: %u\n", unsigned(m.U(0, 2)));
    // A side is left out when both its location and its article number are 0. Here a block takes
    // 38 bytes, so the left one fills 2 to 39 and the right one 40 to 77.
    if (m.U(2, 2) || m.U(4, 8))
        t += Format("LWWireLocatio: %u\nLWArticleNumber: %llu\nLWStringCapacity: %u\nLWStringSize: %u\n"
                    "LWResistanceInfo: %.20s\nLWCrossSection: %f\nLWColor: %u\n",
                    unsigned(m.U(2, 2)), (unsigned long long)m.U(4, 8), unsigned(m.U(12, 1)), unsigned(m.U(13, 1)),
                    m.Text(14, 20).c_str(), double(m.F(34)), unsigned(m.U(38, 2)));
    if (m.U(40, 2) || m.U(42, 8))
        t += Format("RWWireLocation: %u\nRWArticleNumber: %llu\nRWStringCapacity: %u\nRWStringSize: %u\n"
                    "RWResistanceInfo: %.20s\nRWCrossSection: %f\nRWColor: %u\n",
                    unsigned(m.U(40, 2)), (unsigned long long)m.U(42, 8), unsigned(m.U(50, 1)), unsigned(m.U(51, 1)),
                    m.Text(52, 20).c_str(), double(m.F(72)), unsigned(m.U(76, 2)));
    t += Format("UTToolNumber: %llu\nUTToolNumber2: %u\nContactNumber: %llu", (unsigned long long)m.U(78, 8),
                unsigned(m.U(86, 2)), (unsigned long long)m.U(88, 8));
    t += "\nMessage Data\n";
    // The dump reads the message itself and not the image, so it also shows bytes beyond the 130
    // of the layout, up to 255.
    const size_t shown = std::min(body.size(), size_t(255));
    for (size_t i = 0; i < shown; ++i) {
        // The cast to uint8_t comes first because a negative char would widen to a value such as
        // FFFFFFC9 instead of C9.
        t += Format("%02X ", unsigned(uint8_t(body[i])));
        // Breaks the row after 24 bytes: a body of 50 bytes gives rows of 24, 24 and 2.
        if ((i + 1) % 24 == 0) t += "\n";
    }
    return t;
}

}  // namespace toolbox

namespace {

// The number selects the text in the language table; the English text is handed along with it.
struct Button {
    int id;
    const char* text;
    int number;
};

// The order here is the order on the page, filled row by row in two columns. The doubled ampersand
// shows as a single one, since Qt takes a lone one as a shortcut mark.
constexpr Button kButtons[] = {
    {CAdvanced::IDC_DATE_NETWORK, "Set Date, Time && Network", 2042},
    {CAdvanced::IDC_EXPLORER, "Run Explorer Now", 2057},
    {CAdvanced::IDC_DEFAULTS, "Reset to defaults", 1025},
    {CAdvanced::IDC_OPTIONS, "Options", 1115},
    {CAdvanced::IDC_ADVANCED_IO, "Advanced I/O", 2011},
    {CAdvanced::IDC_CALIBRATION_LINK, "Enable Calibration", 2012},
    {CAdvanced::IDC_COMM_INFO, "Communication Info", 2009},
    {CAdvanced::IDC_REAL_TIME_DATA, "Real Time Data via serial port", 2110},
    {CAdvanced::IDC_ADMIN_OPTIONS, "Admin Options", 2086},
    {CAdvanced::IDC_BARCODE_OPTIONS, "Barcode Options", 2087},
};

}  // namespace

CAdvanced::CAdvanced(QWidget* parent) : CDlgLangBase(parent) {
    setWindowTitle("ADVANCED");
    SetClientSize(600, 460);
    int i = 0;
    for (const Button& b : kButtons) {
        // Entry 3 lands in column 1, row 1, at x 305 and y 82. The ten entries end at y 362, above
        // the bottom row at 380; an eleventh would run into it.
        const int x = 10 + (i % 2) * 295, y = 10 + (i / 2) * 72;
        AddControl(b.id, new QPushButton(b.text), QRect(x, y, 285, 64));
        ++i;
    }
    AddControl(IDC_LANGUAGE, new ui::PictureButton("LANGUAGE"), QRect(10, 380, 140, 70));
    AddControl(ui::IDOK, new ui::PictureButton("OK"), QRect(450, 380, 140, 70));
    toolbox::InstallPostedCommands(*this);
    m_fnShowText = [this](const QString& text) { QMessageBox::information(this, QApplication::applicationName(), text); };
}

bool CAdvanced::OnEraseBkgnd(ui::DeviceContext& dc) { return OnEraseBkgndLightBlue(this, dc); }

// A missing user record counts as no rights. The blocked byte overrides the all-rights byte here,
// whereas MostOrAllRights does not look at it.
bool CAdvanced::AllRights() const {
    return m_pUserRecord && m_pUserRecord->bytes[stUserRecord::kAllRights] &&
           !m_pUserRecord->bytes[stUserRecord::kAllRightsBlocked];
}

bool CAdvanced::MostOrAllRights() const {
    return m_pUserRecord &&
           (m_pUserRecord->bytes[stUserRecord::kMostRights] || m_pUserRecord->bytes[stUserRecord::kAllRights]);
}

bool CAdvanced::OnInitDialog() {
    // Runs before the special labels below, because it writes the standard text on every button in
    // the table and would overwrite them.
    for (const Button& b : kButtons) SetControlText(b.id, b.number, b.text);
    SetControlText(IDC_LANGUAGE, 1019, "LANGUAGE");
    setWindowTitle(LanguageText(2028, "Advanced"));
    if (m_bViewerMode) {
        EnableItem(IDC_DATE_NETWORK, false);
        EnableItem(IDC_DEFAULTS, false);
        EnableItem(IDC_COMM_INFO, false);
    }
    const CObjConfig* unit = Unit();
    bool anyMessage = false;
    if (m_pLinkTexts)
        for (const std::string& m : *m_pLinkTexts) anyMessage = anyMessage || !m.empty();
    // The order decides when several conditions hold: a unit with byte 8 at 1 gets kind 1 even if
    // link messages are stored. Kind 2 keeps the button's standard label. If nothing applies, the
    // kind stays 0 and the button is hidden.
    if (unit && unit->GetByte(8) == 1) {
        SetDlgItemText(IDC_COMM_INFO, "HPX Info");
        m_nInfoKind = 1;
    } else if (anyMessage) {
        m_nInfoKind = 2;
    } else if (unit && unit->GetByte(2) == 2) {
        SetDlgItemText(IDC_COMM_INFO, "Vexum DAQ Info");
        m_nInfoKind = 3;
    } else {
        ShowItem(IDC_COMM_INFO, false);
    }
    ShowItem(IDC_OPTIONS, MostOrAllRights());
    toolbox::SetButtonImage(*this, ui::IDOK, toolbox::kImageOk);
    toolbox::SetButtonImage(*this, IDC_LANGUAGE, toolbox::kImageLanguage);
    // The loop above has just written the "Enable" text, so an open link needs its label put right
    // here.
    LabelCalibrationLink();
    ShowItem(IDC_REAL_TIME_DATA, AllRights() && unit && unit->GetByte(2) == 2);
    ShowItem(IDC_BARCODE_OPTIONS, MostOrAllRights());
    return true;
}

void CAdvanced::LabelCalibrationLink() {
    if (m_bSerialLinkOpen)
        SetDlgItemText(IDC_CALIBRATION_LINK, LanguageText(2027, "Disable Calibration"));
    else
        SetDlgItemText(IDC_CALIBRATION_LINK, LanguageText(2012, "Enable Calibration"));
}

// Called with the link's actual state, this sets both the flag and the label, replacing whatever a
// click assumed.
void CAdvanced::SetSerialLinkState(bool open) {
    m_bSerialLinkOpen = open ? 1 : 0;
    LabelCalibrationLink();
}

void CAdvanced::SetOutputStatus(uint32_t bits) {
    // Status that arrives while the I/O page is closed is dropped.
    if (m_pAdvanceIO) m_pAdvanceIO->SetOutputStatus(bits);
}

void CAdvanced::OnCommand(int id) {
    switch (id) {
    case IDC_DATE_NETWORK: {
        // The sub-pages live on the stack for one modal run. Their members are filled before
        // DoModal because the page reads them while it initialises.
        CDlgSetDateNetwork page(this);
        page.m_pLanguage = m_pLanguage;
        page.m_pConfigContainer = m_pConfigContainer;
        page.DoModal();
        return;
    }
    case IDC_EXPLORER: toolbox::StartProgram({"xdg-open", platform::DataFolder().string()}); return;
    case IDC_DEFAULTS: toolbox::PostToHost(UM_REQUEST_DEFAULTS_LIST); return;
    case IDC_LANGUAGE: toolbox::PostToHost(UM_SELECT_LANGUAGE); return;
    case IDC_OPTIONS: {
        CDlgOptions page(this);
        page.m_pLanguage = m_pLanguage;
        page.m_pConfigContainer = m_pConfigContainer;
        page.m_pUserRecord = m_pUserRecord;
        page.m_pSaveCurve = m_pSaveCurve;
        page.DoModal();
        return;
    }
    case IDC_ADVANCED_IO: OnAdvancedIO(); return;
    case IDC_CALIBRATION_LINK:
        // The flag flips at once and is sent as the wanted state, but the label stays as it is
        // until SetSerialLinkState is called.
        m_bSerialLinkOpen = m_bSerialLinkOpen ? 0 : 1;
        toolbox::PostToHost(UM_SERIAL_LINK, m_bSerialLinkOpen);
        return;
    case IDC_COMM_INFO: OnCommunicationInfo(); return;
    case IDC_REAL_TIME_DATA: {
        CDlgRealTimeDataSettings page(this);
        page.m_pConfigContainer = m_pConfigContainer;
        page.DoModal();
        return;
    }
    case IDC_ADMIN_OPTIONS: {
        // The rights are checked at the click because OnInitDialog does not hide this button;
        // without them the click does nothing.
        if (!MostOrAllRights() || !m_bUserFromDrive) return;
        CDlgOptionsAdmin page(this);
        page.m_pLanguage = m_pLanguage;
        page.m_pConfigContainer = m_pConfigContainer;
        page.DoModal();
        return;
    }
    case IDC_BARCODE_OPTIONS: OnBarcodeOptions(); return;
    default: CDlgLangBase::OnCommand(id);
    }
}

void CAdvanced::OnAdvancedIO() {
    toolbox::PostToHost(UM_REQUEST_OUTPUT_STATES);
    CDlgAdvanceIO page(this);
    page.m_pLanguage = m_pLanguage;
    // Without a unit the page keeps its own default hardware value.
    if (const CObjConfig* unit = Unit()) page.m_nHardware = unit->GetByte(2);
    // Points at a local object, so it is valid during the modal run only and has to be cleared as
    // soon as DoModal returns.
    m_pAdvanceIO = &page;
    page.DoModal();
    m_pAdvanceIO = nullptr;
}

void CAdvanced::OnCommunicationInfo() {
    switch (m_nInfoKind) {
    case 1:
        toolbox::PostToHost(UM_SHOW_HPX_INFO);
        // Kinds 1 and 3 close this page after posting the request, while kind 2 shows its texts on
        // top of it.
        EndDialog(ui::IDOK);
        return;
    case 3:
        toolbox::PostToHost(UM_SHOW_DAQ_INFO);
        EndDialog(ui::IDOK);
        return;
    case 2:
        if (!m_pLinkTexts) return;
        // The position in the list is the channel number, so empty entries are skipped without
        // renumbering: entry 3 is still reported as channel 4. At most 20 entries are looked at.
        for (size_t i = 0; i < m_pLinkTexts->size() && i < 20; ++i)
            if (!(*m_pLinkTexts)[i].empty())
                m_fnShowText(QString::fromStdString(toolbox::LinkMessageText((*m_pLinkTexts)[i], int(i))));
        return;
    default: return;
    }
}

// The page shares the record with the document, so a confirmed save changes an existing record in
// place. A newly made one, with prefixes PP and UR, reaches the document only after the save;
// leaving without saving discards it.
void CAdvanced::OnBarcodeOptions() {
    std::shared_ptr<stBarcode> record = m_pHostDoc ? m_pHostDoc->GetBarcode() : nullptr;
    const bool made = !record;
    if (made) {
        record = std::make_shared<stBarcode>();
        record->partProfilePrefix = "PP";
        record->userPrefix = "UR";
    }
    CDlgBarcodeOptions page(this, m_pLanguage, record);
    // Both tests are needed: closing with OK and no edits returns IDOK as well, but then nothing
    // was saved and the host is not told.
    if (page.DoModal() != ui::IDOK || !page.Saved()) return;
    if (made && m_pHostDoc) m_pHostDoc->SetBarcode(record);
    toolbox::SendToHost(UM_SAVE_BARCODES);
}
