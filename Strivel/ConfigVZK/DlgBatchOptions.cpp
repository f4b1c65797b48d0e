/*
 * Lets the user edit the bar code settings of up to two channels on private copies of their
 * records. SetChannelRecord has to supply the records before the dialog runs, because OnInitDialog
 * picks the first channel to show and decides whether the channel button appears. From then on the
 * handlers work on the copy selected by m_nShownChannel, and ShowChannel refills the controls from
 * it, so edits to both channels survive switching back and forth. OnOK writes both copies back
 * together.
 */
#include "Strivel/ConfigVZK/DlgBatchOptions.h"

#include <QComboBox>

#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/ImageRes.h"
#include "Platform/Ui/PictureButton.h"

using namespace config;

namespace {

// The code is what the record stores; the text is only shown. Each code travels as the list item's
// data, so the rows can be reordered without changing stored records. Own names use kKindOwnName,
// which has no row here because FillKinds adds it when a text exists.
constexpr struct {
    const char* text;
    uint8_t code;
} kKinds[] = {{"Terminal", 1}, {"Seal", 2}, {"Wire", 3}, {"Die", 4}, {"Other", CDlgBatchOptions::kKindOther}};
constexpr struct {
    const char* text;
    uint8_t code;
} kClasses[] = {{"Numbers only (0-9)", 1},
                {"Numbers and letters (0-9, A-Z)", 2},
                {"Letters only (A-Z)", 3},
                {"All (0-9; A-Z; space,#@.., etc.)", 4}};
// Limits the on-screen keyboard entry, and is applied again when the text is stored.
constexpr int kMaxName = 20;

}  // namespace

// The base gets a null parent, so it does not turn this dialog into an embedded page; the owner
// argument has no effect.
CDlgBatchOptions::CDlgBatchOptions(QWidget* owner, const CLanguageTable* texts) : CDlgConfig(IDD, nullptr, texts) {
    (void)owner;
    setWindowTitle("Batch Confirmation Options");
    SetClientSize(640, 420);
    for (int n = 0; n < kFields; ++n) {
        // Rows are 55 apart: field 0 starts at 20 and field 4 at 240, ending at 282, just above
        // the rescan button at 295.
        const int y = 20 + n * 55;
        AddCheckButton(IDC_ENABLE + n, QRect(15, y, 42, 42));
        m_pKind[size_t(n)] = new QComboBox;
        AddControl(IDC_KIND + n, m_pKind[size_t(n)], QRect(70, y + 4, 170, 34));
        AddButton(IDC_COUNT + n, "0", QRect(255, y, 70, 42), 18);
        m_pClass[size_t(n)] = new QComboBox;
        AddControl(IDC_CLASS + n, m_pClass[size_t(n)], QRect(340, y + 4, 280, 34));
        for (const auto& c : kClasses) m_pClass[size_t(n)]->addItem(c.text, int(c.code));
        connect(m_pKind[size_t(n)], &QComboBox::activated, this, [this, n](int) { OnKindChosen(n); });
        // The copy is looked up when the signal arrives, not when it is connected, so a choice
        // goes to the channel shown at that moment.
        connect(m_pClass[size_t(n)], &QComboBox::activated, this, [this, n](int index) {
            if (auto* copy = Copy(m_nShownChannel); copy && index >= 0)
                copy->m_Block.charClass[n] = uint8_t(m_pClass[size_t(n)]->itemData(index).toInt());
        });
    }
    AddLabel(IDC_RESCAN_LABEL, "Rescan barcode after every", QRect(15, 305, 220, 22));
    AddButton(IDC_RESCAN, "0", QRect(240, 295, 90, 42), 18);
    AddLabel(IDC_PCS_LABEL, "pcs", QRect(340, 305, 50, 22));
    AddButton(IDC_CHANNEL, "", QRect(15, 355, 60, 50));
    AddLabel(IDC_CHANNEL_LABEL, "Channel 1", QRect(85, 370, 120, 22));
    AddButton(ui::IDOK, "OK", QRect(440, 355, 80, 55));
    AddButton(ui::IDCANCEL, "Cancel", QRect(540, 355, 80, 55));
}

// A null record or a slot above 1 is ignored. Slot 1 sets the channel count to 2 whether or not
// slot 0 was given, and a later call for slot 0 does not lower it, so the slots may arrive in
// either order.
void CDlgBatchOptions::SetChannelRecord(const ObjConfigPtr& record, uint8_t slot) {
    if (slot > 1 || !record) return;
    m_Record[slot] = record;
    m_Copy[slot] = std::make_unique<CObjConfigPartProfileOptions>();
    m_Copy[slot]->m_nIndex = record->m_nIndex;
    m_Copy[slot]->CopyFrom(record.get());
    if (slot == 1) m_nChannelCount = 2;
    else if (m_nChannelCount == 0) m_nChannelCount = 1;
}

bool CDlgBatchOptions::OnInitDialog() {
    if (const auto images = ui::ImageRes::Load()) {
        Item<ui::PictureButton>(ui::IDCANCEL)->SetImage(images.get(), 154);
        Item<ui::PictureButton>(ui::IDOK)->SetImage(images.get(), 143);
        Item<ui::PictureButton>(IDC_CHANNEL)->SetImage(images.get(), kBitmapChannel);
    }
    ShowItem(IDC_CHANNEL, m_nChannelCount == 2);
    ShowItem(IDC_CHANNEL_LABEL, m_nChannelCount == 2);
    // With only slot 1 filled, start there instead of on an empty channel.
    if (!m_Copy[0] && m_Copy[1]) m_nShownChannel = 1;
    ShowChannel();
    return true;
}

// Rebuilds the list because its last entry depends on the record: a stored own name follows the
// five fixed kinds, at index 5. The selection is found by code, and a code without an entry gives
// -1, which leaves the list with nothing selected.
void CDlgBatchOptions::FillKinds(int field) {
    QComboBox* list = m_pKind[size_t(field)];
    const QSignalBlocker quiet(list);
    list->clear();
    const CObjConfigPartProfileOptions* copy = Copy(m_nShownChannel);
    for (const auto& k : kKinds) list->addItem(k.text, int(k.code));
    if (copy && !copy->m_strText[size_t(field)].empty())
        list->addItem(QString::fromStdString(copy->m_strText[size_t(field)]), int(kKindOwnName));
    list->setCurrentIndex(copy ? list->findData(int(copy->m_Block.componentKind[field])) : -1);
}

// A channel without a copy is shown with unticked fields, zero counts and no list selection, so
// switching to it needs no special case.
void CDlgBatchOptions::ShowChannel() {
    const CObjConfigPartProfileOptions* copy = Copy(m_nShownChannel);
    for (int n = 0; n < kFields; ++n) {
        SetCheckButton(IDC_ENABLE + n, copy && (copy->m_Block.enableBits & (1u << n)));
        FillKinds(n);
        SetDlgItemText(IDC_COUNT + n, QString::asprintf("%d", copy ? int(copy->m_Block.charCount[n]) : 0));
        const QSignalBlocker quiet(m_pClass[size_t(n)]);
        m_pClass[size_t(n)]->setCurrentIndex(copy ? m_pClass[size_t(n)]->findData(int(copy->m_Block.charClass[n])) : -1);
    }
    SetDlgItemText(IDC_RESCAN, QString::asprintf("%u", copy ? unsigned(copy->m_Block.rescanInterval) : 0u));
    SetDlgItemText(IDC_CHANNEL_LABEL, QString::asprintf("Channel %d", m_nShownChannel + 1));
}

// The chosen code is stored first. "Other" (200) then asks for a name; a name of at least one
// character replaces 200 with kKindOwnName (100) and the list is refilled to offer it. If the
// entry is cancelled or empty, the kind stays 200 and an earlier name is kept.
void CDlgBatchOptions::OnKindChosen(int field) {
    CObjConfigPartProfileOptions* copy = Copy(m_nShownChannel);
    QComboBox* list = m_pKind[size_t(field)];
    if (!copy || list->currentIndex() < 0) return;
    const auto kind = uint8_t(list->currentData().toInt());
    copy->m_Block.componentKind[field] = kind;
    if (kind != kKindOther) return;
    const QString blank;
    const QString prompt = LanguageText(620, "Other item:");
    QString typed;
    if (!InvokeShowKeyboard(&blank, &prompt, &typed, 0, 0, kMaxName) || typed.isEmpty()) return;
    copy->m_strText[size_t(field)] = typed.left(kMaxName).toStdString();
    copy->m_Block.componentKind[field] = kKindOwnName;
    FillKinds(field);
}

bool CDlgBatchOptions::CheckRange(int id, double* value, uint8_t, double, double) {
    // A character count is one byte, the rescan interval four.
    if (id >= IDC_COUNT && id < IDC_COUNT + kFields && (*value < 0 || *value > 255)) return RefuseRange(0, 255);
    // This is the largest value a uint32_t holds, and a double represents it exactly, so the cast
    // in OnCommand stays in range.
    if (id == IDC_RESCAN && (*value < 0 || *value > 4294967295.0)) return RefuseRange(0, 4294967295.0);
    return true;
}

void CDlgBatchOptions::OnCommand(int id) {
    CObjConfigPartProfileOptions* copy = Copy(m_nShownChannel);
    if (id >= IDC_ENABLE && id < IDC_ENABLE + kFields) {
        if (!copy) return;
        // Each field owns one bit: button 1902 is field 2 and flips mask 4, leaving the other
        // fields as they were.
        copy->m_Block.enableBits ^= uint8_t(1u << (id - IDC_ENABLE));
        SetCheckButton(id, copy->m_Block.enableBits & (1u << (id - IDC_ENABLE)));
        return;
    }
    if ((id >= IDC_COUNT && id < IDC_COUNT + kFields) || id == IDC_RESCAN) {
        if (!copy) return;
        double v = 0;
        // The two zero bounds are not used, since CheckRange here has its own limits. They must
        // hold before the casts below: 255 fits a count byte, 256 is refused.
        if (!EditValue(id, &v, QString(), 0, 4, 0, 0)) return;
        if (id == IDC_RESCAN) copy->m_Block.rescanInterval = uint32_t(v);
        else copy->m_Block.charCount[id - IDC_COUNT] = uint8_t(v);
        return;
    }
    if (id == IDC_CHANNEL && m_nChannelCount == 2) {
        m_nShownChannel = m_nShownChannel ? 0 : 1;
        ShowChannel();
        return;
    }
    CDlgConfig::OnCommand(id);
}

// Copies into the existing record objects rather than replacing them, so other holders of these
// records see the new values.
void CDlgBatchOptions::OnOK() {
    for (int slot = 0; slot < 2; ++slot)
        if (m_Record[size_t(slot)] && m_Copy[size_t(slot)]) m_Record[size_t(slot)]->CopyFrom(m_Copy[size_t(slot)].get());
    EndDialog(ui::IDOK);
}

void CDlgBatchOptions::OnCancel() { EndDialog(ui::IDCANCEL); }
