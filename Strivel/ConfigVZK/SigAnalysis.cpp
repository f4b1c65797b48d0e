/*
 * Edits the three analysis regions of a channel in a working copy, m_Body, and writes it back on
 * saving. LoadFromConfig fills the copy from the post-analysis record, the method lists and value
 * buttons change it, and Refresh redraws the controls from it. What a region offers depends on the
 * unit type and on the methods of the other regions, so a changed method refreshes all three. The
 * m_bModified and m_bSaved flags decide whether ConfirmSave asks before the channel changes.
 * Without unit settings the regions are joined, and neighbours must then keep a common edge.
 */
#include "Strivel/ConfigVZK/SigAnalysis.h"

#include <QComboBox>

#include <cmath>

#include "Platform/Ui/DeviceContext.h"
#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/ImageRes.h"
#include "Platform/Ui/PictureButton.h"
#include "Shared/Contracts/ViewMessages.h"

using namespace config;

namespace {

// Byte offsets into m_Body, indexed by region. The first six groups are 16-bit fields, hence the
// steps of two, and the evaluation codes are single bytes. Percentages are held in tenths, so 150
// means 15.0 %, while a threshold region holds raw forces in its upper and lower fields.
// EditRegionValue repeats the offsets in its own table, so a change here must be made there too.
constexpr int kUpper[3] = {4, 6, 8}, kLower[3] = {16, 18, 20}, kStart[3] = {28, 30, 32}, kEnd[3] = {34, 36, 38},
              kTop[3] = {40, 42, 44}, kBottom[3] = {46, 48, 50}, kEvaluation[3] = {52, 53, 54};
const QColor kPanelColours[3] = {QColor(222, 250, 182), QColor(247, 195, 234), QColor(190, 241, 250)};
constexpr int kPanelWidth = 190, kPanelHeight = 363, kPanelTop = 60;

// A method list that is filled again each time it opens.
class CMethodList : public QComboBox {
public:
    std::function<void()> onOpen;
    void showPopup() override {
        // The refill has to come before the base call, so that the popup opens with the methods
        // that the other regions allow at this moment.
        if (onOpen) onOpen();
        QComboBox::showPopup();
    }
};

}  // namespace

// Keeps only the pointer to the method names, so the map must still exist when OnInitDialog fills
// the evaluation lists from it.
CSigAnalysis::CSigAnalysis(QWidget* parent, const CLanguageTable* texts, const std::map<uint8_t, std::string>* methods)
    : CDlgConfig(IDD, parent, texts), m_pMethods(methods) {
    AddLabel(IDC_TITLE, "SIGNATURE ANALYSIS", QRect(10, 2, 260, 25), 20);
    AddLabel(IDC_CHANNEL_LABEL, "", QRect(10, 27, 200, 20));
    AddButton(IDC_CHANNEL, "", QRect(290, 2, 60, 45));
    AddCheckButton(IDC_APPLY_ALL, QRect(360, 5, 40, 40));
    AddLabel(IDC_APPLY_ALL_LABEL, "APPLY TO ALL", QRect(405, 15, 120, 20));
    const QFont font = ui::MakeFont(17, 700, "MS Shell Dlg");
    for (int r = 0; r < 3; ++r) {
        // The panels start at x 10, 210 and 410, each 190 wide with a gap of 10.
        const int x = 10 + r * (kPanelWidth + 10);
        AddLabel(kPanels[r], "", QRect(x, kPanelTop, kPanelWidth, kPanelHeight));
        auto* method = new CMethodList;
        method->setFont(font);
        method->onOpen = [this, r] { FillMethods(r); };
        m_pMethod[r] = method;
        AddControl(IDC_METHOD + r, method, QRect(x + 5, kPanelTop + 5, kPanelWidth - 10, 34));
        AddLabel(IDC_TOLERANCE_LABEL + r, "Tolerance", QRect(x + 5, kPanelTop + 45, 120, 20));
        AddButton(IDC_UPPER + r, "+15%", QRect(x + 5, kPanelTop + 67, 85, 40), 17);
        AddButton(IDC_LOWER + r, "-15%", QRect(x + 100, kPanelTop + 67, 85, 40), 17);
        AddLabel(IDC_BOTTOM_LABEL + r, "Bottom", QRect(x + 5, kPanelTop + 115, 85, 20));
        AddLabel(IDC_TOP_LABEL + r, "Top", QRect(x + 100, kPanelTop + 115, 85, 20));
        AddButton(IDC_BOTTOM + r, "", QRect(x + 5, kPanelTop + 137, 85, 40), 17);
        AddButton(IDC_TOP + r, "", QRect(x + 100, kPanelTop + 137, 85, 40), 17);
        AddLabel(kLeftLabels[r], "Left", QRect(x + 5, kPanelTop + 185, 85, 20));
        AddLabel(IDC_RIGHT_LABEL + r, "Right", QRect(x + 100, kPanelTop + 185, 85, 20));
        AddButton(IDC_LEFT + r, "", QRect(x + 5, kPanelTop + 207, 85, 40), 17);
        AddButton(IDC_RIGHT + r, "", QRect(x + 100, kPanelTop + 207, 85, 40), 17);
        AddLabel(IDC_METHOD_LABEL + r, "Method", QRect(x + 5, kPanelTop + 255, 120, 20));
        m_pEvaluation[r] = new QComboBox;
        m_pEvaluation[r]->setFont(font);
        AddControl(IDC_EVALUATION + r, m_pEvaluation[r], QRect(x + 5, kPanelTop + 277, kPanelWidth - 10, 34));
        // The method code travels as item data because the position of a method in the list
        // changes with what Offered returns. Qt sends activated for a choice by the user, not for
        // an index set by code, so a refill does not come back here.
        connect(method, &QComboBox::activated, this, [this, r](int index) {
            if (index >= 0) ChooseMethod(r, uint8_t(m_pMethod[r]->itemData(index).toInt()));
        });
        connect(m_pEvaluation[r], &QComboBox::activated, this, [this, r](int index) {
            if (index < 0) return;
            m_Body[size_t(kEvaluation[r])] = uint8_t(m_pEvaluation[r]->itemData(index).toInt());
            // Save leaves m_bModified set, so an edit must also clear m_bSaved or ConfirmSave
            // would take the new change as already stored.
            m_bModified = 1;
            m_bSaved = 0;
        });
    }
    AddLabel(IDC_VR4_LABEL, "", QRect(10 + 2 * (kPanelWidth + 10) + 100, kPanelTop + 185, 85, 20))->hide();
    AddLabel(IDC_OVERALL_LABEL, "OVERALL TOLERANCE", QRect(10, 428, 200, 20))->hide();
    AddButton(IDC_OVERALL, "", QRect(215, 422, 100, 28), 17)->hide();
}

// Without unit settings the page follows the rules of type 1.
uint8_t CSigAnalysis::Type() const {
    const CObjConfig* unit = UnitSettings();
    return unit ? unit->GetByte(0) : 1;
}

void CSigAnalysis::LoadFromConfig() {
    // Decided here, so this must run before OnInitDialog and Refresh, which lay out the page by
    // it.
    m_bJoinedRegions = UnitSettings() ? 0 : 1;
    ReadBody(Record(CObjConfigContainer::kSlotPostAnalysis), m_Body);
}

// The panel colours go on after the base background, which would otherwise cover them. The areas
// come from the panel labels, so they follow any move of those.
bool CSigAnalysis::OnEraseBkgnd(ui::DeviceContext& dc) {
    CDlgConfig::OnEraseBkgnd(dc);
    for (int r = 0; r < 3; ++r)
        if (QWidget* panel = GetDlgItem(kPanels[r])) dc.FillSolidRect(panel->geometry(), kPanelColours[r]);
    return true;
}

bool CSigAnalysis::OnInitDialog() {
    if (m_bJoinedRegions) {
        const char* names[] = {"VR1", "VR2", "VR3"};
        for (int r = 0; r < 3; ++r) SetDlgItemText(kLeftLabels[r], names[r]);
        SetDlgItemText(IDC_VR4_LABEL, "VR4");
        if (QWidget* w = GetDlgItem(1287)) w->move(245, 363);
        if (QWidget* w = GetDlgItem(1288)) w->move(460, 363);
        if (QWidget* w = GetDlgItem(IDC_VR4_LABEL)) w->move(630, 363);
        ShowItem(IDC_OVERALL_LABEL, true);
        ShowItem(IDC_OVERALL, true);
    }
    if (SingleChannel())
        for (int id : {IDC_CHANNEL, IDC_APPLY_ALL, IDC_APPLY_ALL_LABEL, IDC_CHANNEL_LABEL}) ShowItem(id, false);
    if (const auto images = ui::ImageRes::Load()) Item<ui::PictureButton>(IDC_CHANNEL)->SetImage(images.get(), kBitmapChannel);
    for (int r = 0; r < 3; ++r) {
        const QSignalBlocker quiet(m_pEvaluation[r]);
        if (m_pMethods && !m_pMethods->empty())
            for (const auto& [code, name] : *m_pMethods) m_pEvaluation[r]->addItem(QString::fromStdString(name), int(code));
        else
            m_pEvaluation[r]->addItem("CDA", int(kBox));
        Label(IDC_TOLERANCE_LABEL + r, 1055, "Tolerance");
        Label(IDC_BOTTOM_LABEL + r, 1056, "Bottom");
        Label(IDC_TOP_LABEL + r, 1057, "Top");
        // Joined pages keep the VR names set above.
        if (!m_bJoinedRegions) Label(kLeftLabels[r], 1058, "Left");
        Label(IDC_RIGHT_LABEL + r, 1059, "Right");
        Label(IDC_METHOD_LABEL + r, 1060, "Method");
    }
    Label(IDC_TITLE, 1014, "SIGNATURE ANALYSIS");
    Label(IDC_APPLY_ALL_LABEL, kTextApplyToAll, "APPLY TO ALL");
    if (IsReadOnly()) SetReadOnly();
    Refresh();
    // Must follow Refresh, which refills the lists and sets their index again. Only the lists of
    // the second and third region change here, not m_Body. Refresh does not show a method list, so
    // hiding them once is enough.
    if (Type() == 11 || Type() == 12)
        for (int r = 1; r < 3; ++r) {
            m_pMethod[r]->setCurrentIndex(0);
            ShowItem(IDC_METHOD + r, false);
        }
    return true;
}

void CSigAnalysis::SetReadOnly() {
    CDlgConfig::SetReadOnly();
    for (int r = 0; r < 3; ++r)
        for (int id : {IDC_METHOD + r, IDC_EVALUATION + r, IDC_UPPER + r, IDC_LOWER + r, IDC_BOTTOM + r, IDC_TOP + r,
                       IDC_LEFT + r, IDC_RIGHT + r})
            EnableItem(id, false);
    EnableItem(IDC_OVERALL, false);
}

// Builds the list in display order from the unit type, the unit's option bits and the current
// methods of the other regions. The result goes stale as soon as one of those methods changes, so
// FillMethods asks again each time a list opens.
std::vector<uint8_t> CSigAnalysis::Offered(int r) const {
    const uint8_t t = Type();
    std::vector<uint8_t> out;
    if (!m_bJoinedRegions) out.push_back(kDisabled);
    // These types know no method but the threshold, apart from switching the region off.
    if (t == 11 || t == 12) {
        out.push_back(kThreshold);
        return out;
    }
    int peakAt = -1;
    for (int k = 0; k < 3; ++k)
        if (Method(k) == kPeak) peakAt = k;
    // Peak is offered to one holder at a time: once a region has it, the others lose the entry.
    // While it is free, types up to 4 offer it in the last region only, and higher types in each
    // region. So type 2 with no peak set lists it for region 2, and type 5 for all three.
    if (peakAt == r || (peakAt < 0 && (r == 2 || t > 4))) out.push_back(kPeak);
    // Up to type 3 a region can take a box only when the one before it is in use. The test on r
    // comes first, which also keeps Method from being asked for region -1.
    const bool boxOffered = r == 0 || t > 3 || Method(r - 1) != kDisabled;
    if (boxOffered) out.push_back(kBox);
    const CObjConfig* unit = UnitSettings();
    if (m_bJoinedRegions && unit && (unit->GetByte(30) & 2)) out.push_back(kCdaSum);
    if (m_bJoinedRegions && unit && (unit->GetByte(30) & 4)) out.push_back(kCdaArea);
    const CObjConfig* inputs = m_pContainer ? m_pContainer->m_spMachineInputs.get() : nullptr;
    if (inputs && inputs->GetByte(1) != 0) out.push_back(kArea);
    return out;
}

// Rebuilds the list from Offered and selects the stored method. It runs from Refresh as well as on
// opening, and signals are blocked because neither is a choice by the user.
void CSigAnalysis::FillMethods(int r) {
    QComboBox* list = m_pMethod[r];
    const QSignalBlocker quiet(list);
    list->clear();
    for (uint8_t code : Offered(r)) {
        QString text;
        switch (code) {
        case kDisabled: text = LanguageText(kTextDisabled, "Disabled"); break;
        case kPeak: text = "Peak"; break;
        case kBox: text = m_bJoinedRegions ? "CDA" : "Box"; break;
        case kCdaSum: text = "CDA SUM"; break;
        case kCdaArea: text = "CDA AREA"; break;
        case kArea: text = "Area"; break;
        default: text = "Threshold"; break;
        }
        list->addItem(text, int(code));
    }
    // A stored method that is not offered now gives index -1: the list shows no selection and the
    // body keeps its code.
    list->setCurrentIndex(list->findData(int(Method(r))));
}

void CSigAnalysis::ChooseMethod(int r, uint8_t code) {
    m_Body[size_t(body::kMethod1 + r)] = code;
    if (BoxType(code)) {
        auto fill = [this](int at, uint32_t v) {
            // Zero counts as not set, so a field that holds 0 takes the default.
            if (U16(m_Body, at) == 0) SetU16(m_Body, at, v);
        };
        if (m_Body[size_t(kEvaluation[r])] == 0) m_Body[size_t(kEvaluation[r])] = kBox;
        fill(kUpper[r], 100);
        fill(kLower[r], 100);
        if (m_bJoinedRegions) {
            // Joined regions always span the full height, so these two overwrite what was there.
            SetU16(m_Body, kBottom[r], 0);
            SetU16(m_Body, kTop[r], 1200);
        } else {
            fill(kTop[r], 1200);
        }
        const uint32_t starts[3] = {0, 250, 850}, ends[3] = {250, 850, 995};
        // A joined region starts where its neighbour ends, whatever start it held before.
        if (m_bJoinedRegions && r > 0) SetU16(m_Body, kStart[r], U16(m_Body, kEnd[r - 1]));
        else fill(kStart[r], starts[r]);
        fill(kEnd[r], ends[r]);
        if (m_bJoinedRegions) {
            // The end is put right after the start is known, and the cap comes last. If region 0
            // ends at 900 and region 1 has no end, it starts at 900, takes the default end 850, is
            // moved to 1000 and capped at 990, which is 99.0 %.
            if (U16(m_Body, kEnd[r]) < U16(m_Body, kStart[r])) SetU16(m_Body, kEnd[r], U16(m_Body, kStart[r]) + 100);
            if (U16(m_Body, kEnd[r]) > 990) SetU16(m_Body, kEnd[r], 990);
        }
    }
    // Set for every choice, also one that fills in no limits.
    m_bModified = 1;
    m_bSaved = 0;
    Refresh();
}

// Factor from the raw stored force to the force shown, taken from the display record of the
// current channel. The result is always finite and above zero, so CheckRange and EditRegionValue
// can divide by it.
double CSigAnalysis::ForceFactor() const {
    const CObjConfig* gui = Record(CObjConfigContainer::kSlotGUI);
    const double f = gui ? gui->GetDouble(3) : 1.0;
    return std::isfinite(f) && f > 0 ? f : 1.0;  // a display record without a factor shows raw values
}

int CSigAnalysis::ForceUnitCode() const {
    // The unit code comes from channel 0 for the whole page, while ForceFactor reads the channel
    // shown.
    const CObjConfig* gui = Record(CObjConfigContainer::kSlotGUI, 0);
    return gui ? gui->GetInt(1) : 0;
}

QString CSigAnalysis::ForceUnitName() const {
    switch (ForceUnitCode()) {
    case 1: return "kgf";
    case 2: return "N";
    default: return "lbf";
    }
}

// Full scale in the shown unit, from the time record or, if there is none, the distance record.
// Without either it is 0, and CheckRange then refuses any positive upper threshold.
double CSigAnalysis::SensorRange() const {
    const CObjConfig* capture = Record(CObjConfigContainer::kSlotTime);
    if (!capture) capture = Record(CObjConfigContainer::kSlotDistance);
    return capture ? capture->GetShort(0) * ForceFactor() : 0;
}

// Redraws the page from m_Body. The order matters: the loop first sets visibility by the general
// rule, then the threshold exceptions correct it, and the block for joined regions after the loop
// overrides both for the left edges. It must run after any change to a method, since that alters
// what the other regions offer.
void CSigAnalysis::Refresh() {
    SetTitle(IDC_CHANNEL_LABEL);
    const bool twoDecimals = ForceUnitCode() == 3;
    for (int r = 0; r < 3; ++r) {
        FillMethods(r);
        const uint8_t code = Method(r);
        const bool on = code != kDisabled;
        // Box fields belong to separate regions only; joined ones get their left edge and the
        // overall tolerance further down.
        const bool box = on && BoxType(code) && !m_bJoinedRegions;
        for (int id : {IDC_TOLERANCE_LABEL + r, IDC_UPPER + r, IDC_LOWER + r}) ShowItem(id, on);
        for (int id : {IDC_BOTTOM + r, IDC_TOP + r, IDC_LEFT + r, IDC_RIGHT + r, IDC_BOTTOM_LABEL + r, IDC_TOP_LABEL + r,
                       kLeftLabels[r], IDC_RIGHT_LABEL + r, IDC_METHOD_LABEL + r, IDC_EVALUATION + r})
            ShowItem(id, box);
        // A threshold region uses no box, so the rule above has just hidden its left field. It is
        // shown again here under another name.
        if (Threshold(r)) {
            ShowItem(kLeftLabels[r], true);
            ShowItem(IDC_LEFT + r, true);
            SetDlgItemText(kLeftLabels[r], "End of curve");
            SetDlgItemText(IDC_TOLERANCE_LABEL + r, QString("Upper (%1)      Lower (%1)").arg(ForceUnitName()));
        }
        if (code == kCdaSum) ShowItem(IDC_LOWER + r, false);
        const double f = ForceFactor();
        if (Threshold(r)) {
            // Raw force times factor: 200 stored with a factor of 0.5 is shown as 100.
            SetDlgItemText(IDC_UPPER + r, QString::asprintf(twoDecimals ? "%.2f" : "%.0f", U16(m_Body, kUpper[r]) * f));
            SetDlgItemText(IDC_LOWER + r, QString::asprintf(twoDecimals ? "%.2f" : "%.0f", U16(m_Body, kLower[r]) * f));
        } else if (twoDecimals) {
            // The same tenths as below in another form: 150 appears here as 15.00 and below as
            // +15.0%.
            SetDlgItemText(IDC_UPPER + r, QString::asprintf("%.2f", U16(m_Body, kUpper[r]) / 10.0));
            SetDlgItemText(IDC_LOWER + r, QString::asprintf("%.2f", U16(m_Body, kLower[r]) / 10.0));
        } else {
            SetDlgItemText(IDC_UPPER + r, QString::asprintf("+%.1f%s", U16(m_Body, kUpper[r]) / 10.0, "%"));
            SetDlgItemText(IDC_LOWER + r, QString::asprintf("-%.1f%s", U16(m_Body, kLower[r]) / 10.0, "%"));
        }
        auto pct = [this](int at) { return QString::asprintf("%.1f%s", U16(m_Body, at) / 10.0, "%"); };
        SetDlgItemText(IDC_BOTTOM + r, pct(kBottom[r]));
        SetDlgItemText(IDC_TOP + r, pct(kTop[r]));
        if (!Threshold(r)) SetDlgItemText(IDC_LEFT + r, pct(kStart[r]));
        SetDlgItemText(IDC_RIGHT + r, pct(kEnd[r]));
        const QSignalBlocker quiet(m_pEvaluation[r]);
        // An evaluation code that is not in the list leaves it without a selection.
        m_pEvaluation[r]->setCurrentIndex(m_pEvaluation[r]->findData(int(m_Body[size_t(kEvaluation[r])])));
    }
    if (m_bJoinedRegions) {
        for (int r = 0; r < 3; ++r) {
            // A joined region shows its left edge only if the region before it is a box type.
            // Region 0 has none before it and always shows its own.
            const bool shown = r == 0 || BoxType(Method(r - 1));
            ShowItem(kLeftLabels[r], shown);
            ShowItem(IDC_LEFT + r, shown);
            // The edge is read from the end of the region before: an end of 250 in region 0 shows
            // as 25.0% on the left of region 1.
            if (r > 0) SetDlgItemText(IDC_LEFT + r, QString::asprintf("%.1f%s", U16(m_Body, kEnd[r - 1]) / 10.0, "%"));
        }
        SetDlgItemText(IDC_OVERALL, QString::asprintf("%.1f%s", U16(m_Body, body::kCdaL) / 10.0, "%"));
        ShowItem(IDC_OVERALL_LABEL, true);
        ShowItem(IDC_OVERALL, true);
    }
}

// Always returns false, so that CheckRange can show the message and refuse in one return.
bool CSigAnalysis::RefuseText(const QString& text) const {
    ShowBigMessage(LanguageText(kTextDataError, "Data Error"), text, kButtonsOk);
    return false;
}

// Decides by control id whether an entry is allowed, and returns false once a refusal has been
// shown. Values arrive as the user sees them, in percent or in the shown force unit, not as
// stored, so stored limits are converted before they are compared.
bool CSigAnalysis::CheckRange(int id, double* value, uint8_t digits, double, double) {
    const double v = *value;
    const uint8_t t = Type();
    auto in = [&](double lo, double hi) { return (v < lo || v > hi) ? RefuseRange(lo, hi, false) : true; };
    for (int r = 0; r < 3; ++r) {
        const bool off = Method(r) == kDisabled;
        if (id == IDC_UPPER + r || id == IDC_LOWER + r) {
            if (Threshold(r)) {
                const double f = ForceFactor();
                // Both thresholds are brought into the shown unit. With a factor of 0.5 and a
                // stored lower limit of 200, an upper entry must be above 100 and within the
                // sensor range.
                const double upper = U16(m_Body, kUpper[r]) * f, lower = U16(m_Body, kLower[r]) * f;
                if (id == IDC_UPPER + r) {
                    if (v <= lower) return RefuseText("The Upper threshold must be greater then the Lower threshold");
                    if (v > SensorRange()) return RefuseText("The Upper threshold must be less then the Sensor range");
                } else {
                    if (v >= upper) return RefuseText("The Lower threshold must be less then the Upper threshold");
                    if (v <= 0) return RefuseText("The Lower threshold must be greater then 0");
                }
                // A force the field cannot hold is refused as well.
                const double stored = v / f;
                if (stored > 65535) return RefuseRange(0, 65535 * f, digits > 0);
                return true;
            }
            if (off) return in(1, 100);
            if (id == IDC_UPPER + r) return in(1, 999);
            if (v < 1) return RefuseRange(1, 999);
            return in(1, 200);
        }
        if (id == IDC_BOTTOM + r) return in(0, 75);
        if (id == IDC_TOP + r) return in(25, 120);
        if (id == IDC_LEFT + r) {
            if (Method(r) == kThreshold) return in(1, 100);
            // Below type 10 the allowed span moves with the region: 0 to 96 for the first, 1 to 97
            // and 2 to 98 for the next two.
            if (t < 10) return in(r, 96 + r);
            return in(0, 98);
        }
        if (id == IDC_RIGHT + r) {
            // True when channel 0 has both a distance and a time record; the last region then
            // keeps the general limits for its right edge.
            const bool second = m_pContainer && m_pContainer->Record(0, CObjConfigContainer::kSlotDistance) &&
                                m_pContainer->Record(0, CObjConfigContainer::kSlotTime);
            if (r == 2 && t < 10 && !second) return in(3, 99);
            return in(1, 99);
        }
    }
    if (id == IDC_OVERALL) return in(1, 999);
    return true;
}

// Edits one of the 18 value buttons: the id gives the field and the region, the entry is converted
// to the stored form, and Refresh redraws the page. Id 1519, for example, is the lower limit of
// region 1. OnCommand sends every id it does not know here, so one outside these groups must end
// without effect.
void CSigAnalysis::EditRegionValue(int id) {
    int r = -1, kind = -1;  // 0 upper, 1 lower, 2 bottom, 3 top, 4 left, 5 right
    const int bases[6] = {IDC_UPPER, IDC_LOWER, IDC_BOTTOM, IDC_TOP, IDC_LEFT, IDC_RIGHT};
    for (int k = 0; k < 6; ++k)
        if (id >= bases[k] && id < bases[k] + 3) kind = k, r = id - bases[k];
    if (r < 0) return;
    const bool threshold = Threshold(r) && kind <= 1;
    const bool twoDecimals = ForceUnitCode() == 3;
    double v = 0;
    if (!EditValue(id, &v, threshold ? QString() : QString("%"), threshold && !twoDecimals ? 0 : 1, 0, 0, 0)) return;
    // Percent to tenths. Adding 0.5 rounds to the nearest, since a product just below a whole
    // number would lose a tenth when cut.
    uint32_t stored = uint32_t(v * 10 + 0.5);
    if (threshold) {
        const double f = ForceFactor();
        // Back to the raw force by dividing by the factor and dropping the fraction. The small
        // addition keeps an entry that falls just short of a whole raw value from losing one: 2.50
        // with a factor of 0.01 gives 250.05 and is stored as 250.
        stored = twoDecimals ? uint32_t(std::floor((v * 100 + 0.05) / 100 / f)) : uint32_t(v / f);
    }
    // Rows in the order of kind above, with the same offsets as the constants at the top.
    const int fields[6][3] = {{4, 6, 8}, {16, 18, 20}, {46, 48, 50}, {40, 42, 44}, {28, 30, 32}, {34, 36, 38}};
    SetU16(m_Body, fields[kind][r], stored);
    // In joined regions an edge is one boundary stored twice, so both copies must change together.
    // Setting the right edge of region 0 to 30 % writes 300 as its end and as the start of region
    // 1; the next line does the same from the other side.
    if (m_bJoinedRegions && kind == 5 && r < 2) SetU16(m_Body, kStart[r + 1], stored);
    if (m_bJoinedRegions && kind == 4 && r > 0) SetU16(m_Body, kEnd[r - 1], stored);
    if (!threshold && kind <= 1 && !twoDecimals)
        SetDlgItemText(id, (kind == 0 ? "+" : "-") + GetDlgItemText(id));
    Refresh();
}

// Scales each region's band from its stored weights rather than from the present band, so repeated
// changes do not build up. An overall value of 10.0 %, stored as 100, gives the weights
// themselves, and 15.0 % turns a weight of 100 into 150. The division is in whole numbers and
// drops the rest.
void CSigAnalysis::OnOverall() {
    double v = 0;
    if (EditValue(IDC_OVERALL, &v, "%", 1, 0, 0, 0)) SetU16(m_Body, body::kCdaL, uint32_t(v * 10 + 0.5));
    const uint32_t overall = U16(m_Body, body::kCdaL);
    for (int r = 0; r < 3; ++r) {
        SetU16(m_Body, kUpper[r], U16(m_Body, body::kCdaE[r]) * overall / 100);
        SetU16(m_Body, kLower[r], U16(m_Body, body::kNegWeight[r]) * overall / 100);
        SetDlgItemText(IDC_UPPER + r, QString::asprintf("%.1f%s", U16(m_Body, kUpper[r]) / 10.0, "%"));
        SetDlgItemText(IDC_LOWER + r, QString::asprintf("-%.1f%s", U16(m_Body, kLower[r]) / 10.0, "%"));
    }
}

void CSigAnalysis::OnCommand(int id) {
    switch (id) {
    case IDC_OVERALL: return OnOverall();
    case IDC_APPLY_ALL:
        m_nApplyToAll = m_nApplyToAll ? 0 : 1;
        m_bModified = 1;
        SetCheckButton(id, m_nApplyToAll != 0);
        return;
    case IDC_CHANNEL:
        // Has to come before the channel moves on, because Save writes to the current channel.
        // Cancel leaves channel and edits as they are.
        if (!ConfirmSave()) return;
        NextUsedChannel();
        LoadFromConfig();
        m_bModified = 0;
        Refresh();
        return;
    default: return EditRegionValue(id);
    }
}

// Writes the working copy to the current channel or to all of them. The message goes out after the
// records are written, so that its receiver finds the new values.
void CSigAnalysis::Save() {
    m_bSaved = 1;
    if (m_nApplyToAll) {
        for (int c = 0; c < CObjConfigContainer::kChannels; ++c)
            WriteBody(Record(CObjConfigContainer::kSlotPostAnalysis, c), m_Body);
    } else {
        WriteBody(Record(CObjConfigContainer::kSlotPostAnalysis), m_Body);
    }
    SendToHost(UM_CONFIG_CHANGED, m_nApplyToAll ? kAllChannels : ui::LPARAM(m_nChannel));
}

// Returns true when the caller may go on, false only on cancel. Answering no clears the flag but
// leaves the edits in m_Body, so the caller must load again, as the channel change in OnCommand
// does.
bool CSigAnalysis::ConfirmSave() {
    if (!m_bModified || m_bSaved) return true;
    const int answer = AskSave();
    if (answer == kAnswerCancel) return false;
    if (answer == kAnswerNo) {
        m_bModified = 0;
        return true;
    }
    Save();
    return true;
}
