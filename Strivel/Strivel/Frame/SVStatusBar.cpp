/*
 * Lays out the bar's controls at fixed pixel places, keeps them in a map by control number, and
 * sends clicks to the target as posted messages. Refresh works the other way: it reads the
 * selected channel from the data block and sets texts, pictures and visibility from it. The
 * setters only store pointers, and the mode fields are plain values, so a change to them shows
 * only after the next Refresh. Both the target and the data block may be null, in which case
 * clicks are dropped and the counts show 0.
 */
#include "SVStatusBar.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/ImageRes.h"
#include "Platform/Ui/Messages.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjConfigPartProfile.h"
#include "Shared/Records/ObjCurveVZK.h"

namespace {

// A picture that posts a message when pressed.
class ClickLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Empty by default, so a label without a handler ignores presses.
    std::function<void()> onClick;

protected:
    void mousePressEvent(QMouseEvent* e) override {
        if (onClick && e->button() == Qt::LeftButton) onClick();
    }
};

struct CommentName {
    int code, text;
    const char* name;
};
// Each row joins a comment code to its language text number and English name; a code that is not
// listed, such as 13, gives no name line.
constexpr CommentName kCommentNames[] = {
    {1, 608, "Good Part With Variation"}, {2, 609, "Bad Part"},        {3, 610, "Bad Part With Variation"},
    {4, 611, "Suspect Part"},             {5, 612, "Other"},           {6, 613, "-1 Strand"},
    {7, 614, "-2 Strands"},               {8, 615, "25% High Insulation"}, {9, 616, "50% High Insulation"},
    {10, 617, "No Strip"},                {11, 618, "Headroom"},       {12, 619, "Good Called Bad"},
    {14, 654, "-3 Strands"},
};

}  // namespace

CSVStatusBar::CSVStatusBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(211, 228, 250));
    setPalette(pal);

    auto* menu = new QPushButton(this);
    menu->setGeometry(2, 2, 70, 46);
    menu->setText("MENU");
    m_controls[IDC_MENU] = menu;
    connect(menu, &QPushButton::clicked, this, [this, menu] {
        if (m_pTarget) ui::PostMessage(m_pTarget, UM_TOGGLE_MAIN_MENU, m_nWindowMode, 0);
        // Keeps a second press from posting another toggle. Nothing in this class enables the
        // button again, so that has to be done from outside through Control(IDC_MENU).
        menu->setEnabled(false);
    });

    const QFont large = ui::PointFont(180, "MS Shell Dlg");
    AddLabel(IDC_PICTURE_GOOD, 78, 40);
    AddLabel(IDC_COUNT_GOOD, 120, 80)->setFont(large);
    AddLabel(IDC_PICTURE_BAD, 202, 40);
    AddLabel(IDC_COUNT_BAD, 244, 70)->setFont(large);
    AddLabel(IDC_CLEAR_COUNTS, 316, 40);
    AddLabel(IDC_COUNT_TOTAL, 358, 80)->setFont(large);
    AddLabel(IDC_LOGIN, 440, 44);
    AddLabel(IDC_LOGGING, 486, 40);
    QLabel* comment = AddLabel(IDC_COMMENT, 528, 180);
    comment->setFont(ui::PointFont(90, "MS Shell Dlg"));
    comment->setWordWrap(true);
    // Lines that do not fit are cut at the bottom, so the comment's name and
    // text, which come first, always show whole.
    comment->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    AddLabel(IDC_EXTRA_ICON, 712, 44);
    auto* usb = new QPushButton(this);
    usb->setGeometry(760, 1, 38, 46);
    usb->hide();
    m_controls[IDC_USB] = usb;
    connect(usb, &QPushButton::clicked, this, [this] {
        if (m_pTarget) ui::PostMessage(m_pTarget, UM_OPEN_USB_MENU, 0, 0);
    });

    // The returned handler holds the bar, not the target, so the target is looked up at the click
    // and SetTarget may be called after construction.
    auto post = [this](unsigned id, ui::WPARAM w, ui::LPARAM l) {
        return [this, id, w, l] {
            if (m_pTarget) ui::PostMessage(m_pTarget, id, w, l);
        };
    };
    // These casts hold only because AddLabel makes every label a ClickLabel.
    static_cast<ClickLabel*>(m_controls[IDC_CLEAR_COUNTS])->onClick = post(UM_CLEAR_COUNTERS_PROMPT, 0, 0);
    static_cast<ClickLabel*>(m_controls[IDC_LOGIN])->onClick = post(UM_SHOW_SCREEN, 0, 1277);
    static_cast<ClickLabel*>(m_controls[IDC_LOGGING])->onClick = post(UM_SHOW_LOGGING_INFO, 0, 0);

    if (auto pictures = ui::ImageRes::Load()) {
        for (auto [id, bitmap] : {std::pair{IDC_PICTURE_GOOD, 5065}, {IDC_PICTURE_BAD, 5066},
                                  {IDC_CLEAR_COUNTS, 5072}, {IDC_LOGGING, 5071}, {IDC_LOGIN, 5004}})
            static_cast<QLabel*>(m_controls[id])->setPixmap(pictures->Pixmap(bitmap));
        static_cast<QPushButton*>(usb)->setIcon(pictures->Pixmap(5067));
    }
    // The icon is not hidden at construction, so the flag must agree before Refresh reads it to
    // choose the picture.
    m_bExtraIconShown = 1;
    Refresh();
}

QLabel* CSVStatusBar::AddLabel(int id, int x, int width) {
    auto* label = new ClickLabel(this);
    label->setGeometry(x, 2, width, kHeight - 4);
    label->setAlignment(Qt::AlignCenter);
    m_controls[id] = label;
    return label;
}

// Returns null for a number without a control; IDC_NAV_STEP is in the enum but is not added to the
// map.
QWidget* CSVStatusBar::Control(int id) const {
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

// Only labels give their text; the menu button yields an empty string although it shows a caption.
QString CSVStatusBar::ControlText(int id) const {
    if (auto* l = qobject_cast<QLabel*>(Control(id))) return l->text();
    return {};
}

// A label is given its picture again only when it changes: setting a pixmap
// repaints the label even when it is the same picture.
void CSVStatusBar::SetPicture(int id, int bitmap) {
    auto* l = qobject_cast<QLabel*>(Control(id));
    if (!l) return;
    // The first call for a control stores the number and still goes on to set the picture; later
    // calls with the same number stop here. Pictures set directly by the constructor are not
    // recorded.
    auto [it, fresh] = m_shownPicture.try_emplace(id, bitmap);
    if (!fresh && it->second == bitmap) return;
    it->second = bitmap;
    l->setPixmap(QPixmap::fromImage(ui::ImageRes::LoadBitmap(bitmap)));
}

std::string CSVStatusBar::CurveCommentText(const CLanguageTable* table, int code, const std::string& text,
                                           const std::string& partSummary) {
    std::string out;
    if (code != 0) {
        for (const CommentName& n : kCommentNames)
            if (n.code == code) out += LanguageText(table, n.text, n.name);
        // Tests the text rather than the code, so an unlisted code leaves no blank first line.
        // With the name "Bad Part", text "edge" and summary "Wire: W1", the result is those three
        // on separate lines.
        if (!out.empty()) out += "\n";
    }
    out += text;
    if (!text.empty()) out += "\n";
    out += partSummary;
    return out;
}

std::string CSVStatusBar::BuildPartSummary(int group) const {
    // The range test has to come before the casts to size_t, which would turn a negative group
    // into a huge index.
    if (!m_pData || group < 0 || group >= stLogRecordSet::kGroups) return {};
    // The cast gives null for an absent record and for one of another type. Both records are
    // needed, as the label kind comes from the options and the text from the data.
    const auto options =
        std::dynamic_pointer_cast<CObjConfigPartProfileOptions>(m_pData->m_LogRecords.m_spPartProfileOptions[size_t(group)]);
    const auto data =
        std::dynamic_pointer_cast<CObjConfigPartProfileData>(m_pData->m_LogRecords.m_spPartProfileData[size_t(group)]);
    if (!options || !data) return {};
    std::string out;
    for (size_t k = 0; k < CObjConfigPartProfileData::kTexts; ++k) {
        const std::string& text = data->m_strText[k];
        if (text.empty()) continue;
        switch (options->m_Block.componentKind[k]) {
        case 1: out += "Terminal: "; break;
        case 2: out += "Seal: "; break;
        case 3: out += "Wire: "; break;
        case 4: out += "Die: "; break;
        case 200: out += "Other: "; break;
        // Kind 100 takes its label from the options record: label "Tool" and text "T7" give "Tool:
        // T7". A kind not listed here adds the text without a label.
        case 100: out += options->m_strText[k] + ": "; break;
        default: break;
        }
        out += text + "\n";
    }
    return out;
}

// Visibility is settled first, then counts and comment, and the extra icon last, because its
// picture depends on the shown flag left by the earlier steps. A channel pair hides the counts,
// the comment and the icon.
void CSVStatusBar::Refresh() {
    const int counters[] = {IDC_PICTURE_GOOD, IDC_COUNT_GOOD, IDC_PICTURE_BAD, IDC_CLEAR_COUNTS, IDC_COUNT_BAD, IDC_COUNT_TOTAL};
    if (m_bChannelPair) {
        Control(IDC_EXTRA_ICON)->hide();
        for (int id : counters) Control(id)->hide();
        m_bExtraIconShown = 0;
    } else {
        // A window mode other than 0 hides only the extra icon; the counts stay. Clearing the flag
        // is what lets the later step bring the icon back.
        if (m_nWindowMode) {
            Control(IDC_EXTRA_ICON)->hide();
            m_bExtraIconShown = 0;
        }
        for (int id : counters) Control(id)->show();
    }
    int c1 = 0, c2 = 0, c3 = 0;
    const int ch = m_pData ? m_pData->m_nSelectedChannel : 0;
    // Guards the per-channel arrays below, which are indexed by the selected channel.
    const bool channel = CChannelDataBlock::IsChannel(ch);
    if (m_pData && channel)
        if (const CurvePtr& run = m_pData->m_spDisplayedRun[size_t(ch)]) {
            c1 = run->GetMarker1();
            c2 = run->GetMarker2();
            c3 = run->GetMarker3();
        }
    // The second and third markers both count as bad: markers 90, 4 and 6 show 90 good, 10 bad and
    // 100 in total. Without a displayed run all three stay at 0.
    static_cast<QLabel*>(Control(IDC_COUNT_TOTAL))->setText(QString::number(c1 + c2 + c3));
    static_cast<QLabel*>(Control(IDC_COUNT_BAD))->setText(QString::number(c2 + c3));
    static_cast<QLabel*>(Control(IDC_COUNT_GOOD))->setText(QString::number(c1));
    Control(IDC_LOGGING)->setVisible(m_pData && m_pData->m_bLogging);

    auto* comment = static_cast<QLabel*>(Control(IDC_COMMENT));
    if (!m_pData || !m_pData->m_nLogView || m_bChannelPair || !channel) {
        comment->hide();
    } else {
        // Only channel 1 of a two-channel setup reads the second group; otherwise the summary
        // comes from group 0, while the comment number and text still go by channel.
        const int group = m_pData->m_nChannelCount == 2 && ch == 1 ? 1 : 0;
        comment->setText(QString::fromUtf8(CurveCommentText(m_pLanguage, m_pData->m_nCommentNumber[size_t(ch)],
                                                            m_pData->m_strComment[size_t(ch)], BuildPartSummary(group))));
        comment->show();
    }
    // Reached with the flag at 0 after a channel pair or window mode has ended; the icon returns
    // only once both are off and there is data.
    if (m_pData && !m_bExtraIconShown && !m_nWindowMode && !m_bChannelPair) {
        Control(IDC_EXTRA_ICON)->show();
        m_bExtraIconShown = 1;
    }
    // With a single channel the active flag is read from slot 0, whichever channel number is
    // selected.
    const bool state = m_pData && channel && m_pData->m_bActive[size_t(m_pData->m_nChannelCount == 1 ? 0 : ch)];
    // Each control repaints itself when what it shows changes; the bar has
    // nothing of its own to paint again.
    SetPicture(IDC_EXTRA_ICON, m_bExtraIconShown && state ? 378 : 377);
}
