/*
 * Holds a channel back until its batch items have been scanned: a request message brings up a
 * modal dialog, and the answer decides which commands go to the unit. A request is first answered
 * with one command, then a waiting thread watches the document's busy count and posts the request
 * back to the view, so that the dialog runs on the GUI thread. The dialog collects one code per
 * item and on OK writes them into the channel's part profile data record, which it shares with the
 * document's configuration. The busy count stays raised while the dialog is open, which keeps
 * later requests waiting.
 */
#include "Strivel/Strivel/View/BatchBarcodes.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "Platform/Thread.h"
#include "Shared/Cmd/CmdBase.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Dialogs/DlgLangBase.h"
#include "Shared/Records/ObjConfigPartProfile.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/View/CommView.h"

namespace batchcodes {

bool AcceptsCode(const std::string& code, uint8_t length, uint8_t charClass) {
    // The length must match exactly, so with a length of 6 both "12345" and "1234567" are refused,
    // and an empty code passes only for a length of 0. The count is of bytes in the std::string.
    if (code.size() != length) return false;
    auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
    auto letter = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    for (unsigned char c : code) {
        if (charClass == 1 && !digit(c)) return false;
        if (charClass == 2 && !digit(c) && !letter(c)) return false;
        if (charClass == 3 && !letter(c)) return false;
    }
    return true;
}

QString ItemName(uint8_t kind, const std::string& ownName) {
    switch (kind) {
    case 1: return "Terminal";
    case 2: return "Seal";
    case 3: return "Wire";
    case 4: return "Die";
    case 100: return QString::fromStdString(ownName);
    default: return "Unknown";
    }
}

}  // namespace batchcodes

CDlgBatchBarcode::CDlgBatchBarcode(QWidget* parent) : ui::Dialog(parent), m_pParent(parent) {
    setWindowTitle("Batch Barcodes");
    SetClientSize(420, 260);
    AddControl(IDC_CHANNEL, new QLabel("Channel 1"), QRect(10, 10, 200, 24));
    for (int i = 0; i < kItems; ++i)
        AddControl(IDC_PROMPT_FIRST + i, new QLabel("Please scan"), QRect(10, 40 + 32 * i, 400, 28));
    auto* keyboard = new QPushButton("Keyboard");
    // An auto-default button would be pressed by Return, and Return is what ends a scan.
    keyboard->setAutoDefault(false);
    AddControl(IDC_KEYBOARD, keyboard, QRect(10, 210, 120, 40));
    auto* cancel = new QPushButton("Cancel");
    cancel->setAutoDefault(false);
    AddControl(ui::IDCANCEL, cancel, QRect(290, 210, 120, 40));
    m_fnKeyboard = [this](const QString& prompt, QString* value) {
        // The text is looked up when the keyboard opens, not here, because m_pLanguage is set only
        // after construction.
        const QString blank = m_pLanguage ? QString::fromStdString(LanguageText(m_pLanguage, 154, "Error: Blank value not supported."))
                                          : QString("Error: Blank value not supported.");
        return InvokeShowKeyboard(&blank, &prompt, value, 0, 0, 0);
    };
}

// Call it before the dialog runs, since OnInitDialog reads the channel and the two-channel flag.
// The channel comes from the index of the options record, or is 0 without one.
void CDlgBatchBarcode::Setup(std::shared_ptr<CObjConfigPartProfileOptions> options,
                             std::shared_ptr<CObjConfigPartProfileData> data, bool twoChannel) {
    m_spOptions = std::move(options);
    m_spData = std::move(data);
    m_bTwoChannel = twoChannel;
    m_nChannel = m_spOptions ? uint8_t(m_spOptions->m_nIndex) : 0;
}

bool CDlgBatchBarcode::OnInitDialog() {
    ui::Dialog::OnInitDialog();
    ShowItem(IDC_CHANNEL, m_bTwoChannel);
    if (m_bTwoChannel && m_nChannel == 1) SetDlgItemText(IDC_CHANNEL, "Channel 2");
    // Only the first prompt starts visible; ShowPrompt uncovers each further one when its turn
    // comes.
    for (int i = 1; i < kItems; ++i) ShowItem(IDC_PROMPT_FIRST + i, false);
    ShowPrompt();
    return true;
}

QString CDlgBatchBarcode::GetItemName(int item) const {
    if (!m_spOptions || item < 0 || item >= kItems) return "Unknown";
    return batchcodes::ItemName(m_spOptions->m_Block.componentKind[item], m_spOptions->m_strText[size_t(item)]);
}

void CDlgBatchBarcode::ShowPrompt() {
    if (m_nItem >= kItems) return;
    SetDlgItemText(IDC_PROMPT_FIRST + m_nItem, "Please scan " + GetItemName(m_nItem));
    ShowItem(IDC_PROMPT_FIRST + m_nItem, true);
}

// Takes the code for the current item, appends it to that item's prompt and moves on. A code that
// does not fit changes nothing, so the same item can be scanned again.
void CDlgBatchBarcode::AcceptCode(const QString& code) {
    if (!m_spOptions || m_nItem >= kItems) return;
    const int i = m_nItem;
    const std::string bytes = code.toStdString();
    if (!batchcodes::AcceptsCode(bytes, m_spOptions->m_Block.charCount[i], m_spOptions->m_Block.charClass[i])) return;
    SetDlgItemText(IDC_PROMPT_FIRST + i, GetDlgItemText(IDC_PROMPT_FIRST + i) + " - " + code);
    m_strCodes[size_t(i)] = code;
    ++m_nItem;
    bool more = false;
    // Looks for enabled items from the new current one upwards. With enableBits 0b00011, bit 1 is
    // still found after item 0, and after item 1 bits 2 to 4 are clear, so the dialog finishes.
    for (int k = m_nItem; k < kItems; ++k) more = more || (m_spOptions->m_Block.enableBits >> k & 1);
    if (more) ShowPrompt();
    else QMetaObject::invokeMethod(this, [this] { OnCommand(ui::IDOK); }, Qt::QueuedConnection);
}

// Serves both the Keyboard button and the Return key. Collected characters are taken as a finished
// scan; with none collected, the on-screen keyboard asks for the code.
void CDlgBatchBarcode::OnKeyboard() {
    if (!m_strScan.isEmpty()) {
        const QString scan = m_strScan;
        // Emptied before the code is judged, so a refused scan does not end up in front of the
        // next one.
        m_strScan.clear();
        AcceptCode(scan);
        return;
    }
    QString value;
    if (m_fnKeyboard && m_fnKeyboard("Enter barcode for " + GetItemName(m_nItem), &value)) AcceptCode(value);
}

void CDlgBatchBarcode::OnCommand(int id) {
    if (id == IDC_KEYBOARD) return OnKeyboard();
    ui::Dialog::OnCommand(id);
}

void CDlgBatchBarcode::keyPressEvent(QKeyEvent* event) {
    // The reader's carriage return ends a scan; every other character is collected.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OnKeyboard();
        return;
    }
    // Only the low byte of each character is kept. The limit of 256 lies above the largest length
    // a uint8_t can ask for, 255, so an overlong scan that was cut off still fails the length
    // check.
    for (QChar c : event->text())
        if (m_strScan.size() < 256) m_strScan += QChar(c.unicode() & 0xFF);
}

void CDlgBatchBarcode::OnOK() {
    // The record is written only on OK, so cancelling leaves the earlier codes in place. Items
    // that were not scanned are written as empty text.
    if (m_spData)
        for (int i = 0; i < kItems; ++i) m_spData->m_strText[size_t(i)] = m_strCodes[size_t(i)].toStdString();
    if (m_pParent) ui::SendMessage(m_pParent, UM_BATCH_BARCODES_DONE, UM_BATCH_BARCODES_DONE, m_nChannel);
    ui::Dialog::OnOK();
}

// ---- the view's handlers ----

namespace {

// The request while it waits. Byte 0 is the channel counted from 1; bytes 1 and 2 are handed on
// unchanged to ResetChannel.
struct BatchBlock : ui::MessagePayload {
    std::array<uint8_t, 3> request{};
    uint8_t kind = 0;  // 1 a reset request, 0 another request
};

class CBatchHandlers : public QObject {
public:
    CBatchHandlers(CCommView* view, CCommDoc* doc) : QObject(view), m_pView(view), m_pDoc(doc) {
        setObjectName("BatchHandlers");
        ui::MessageMap& map = ui::MessageMap::Of(view);
        map.On(UM_CHANNEL_RESET_REQUEST, [this](ui::Message& m) -> ui::LRESULT {
            const auto* b = dynamic_cast<const BytesPayload*>(m.payload.get());
            if (!b || b->bytes.size() < 3) return 0;
            auto block = std::make_unique<BatchBlock>();
            for (int i = 0; i < 3; ++i) block->request[size_t(i)] = uint8_t(b->bytes[size_t(i)]);
            block->kind = m.lParam == 1 ? 1 : 0;
            // From here on the channel counts from 0, while request[0] keeps its count from 1.
            const uint8_t c = uint8_t(block->request[0] - 1);
            // A reset request resets the channel at once, before the scan. Any other request sends
            // the channel index plus 8: for request[0] = 2 that is 9, and Run sends plain 1 after
            // the scan.
            if (block->kind == 1) m_pDoc->SendCommand(std::make_shared<CCmdMode>(MODE_CHANNEL_RESET, c));
            else m_pDoc->SendCommand(std::make_shared<CCmdMode>(MODE_ALARM_OUTPUTS, uint8_t(block->request[0] + 7)));
            Wait(std::move(block));
            return 0;
        });
        map.On(UM_BATCH_COMMAND, [this](ui::Message& m) -> ui::LRESULT {
            std::unique_ptr<BatchBlock> block(dynamic_cast<BatchBlock*>(m.payload.release()));
            if (block) Run(*block);
            return 0;
        });
    }
    // The stop is requested first so that the waits end, then every thread is joined, because they
    // use this object, the view and the document. The document must therefore live until this has
    // run.
    ~CBatchHandlers() override {
        m_Stop.Request();
        for (auto& t : m_Waits) t->Join();
    }

    std::function<int(CDlgBatchBarcode&)> m_fnRun = [](CDlgBatchBarcode& d) { return d.DoModal(); };

private:
    // Until the document is not busy (prompts, screens), then the dialog on the GUI thread.
    void Wait(std::unique_ptr<BatchBlock> block) {
        // Finished threads are joined and dropped at each new request, which keeps the list from
        // growing.
        std::erase_if(m_Waits, [](const std::unique_ptr<platform::Thread>& t) {
            if (t->Running()) return false;
            t->Join();
            return true;
        });
        auto thread = std::make_unique<platform::Thread>();
        // Shared because a lambda that captures a unique_ptr cannot be copied into a
        // std::function.
        std::shared_ptr<BatchBlock> shared(block.release());
        thread->Start("BatchWait", [this, shared] {
            while (!m_Stop.Requested() && m_pDoc->m_nBusy.load() != 0) m_Stop.WaitFor(std::chrono::milliseconds(100));
            if (m_Stop.Requested()) return;
            // The posted message owns its payload, so it gets a copy of its own.
            auto copy = std::make_unique<BatchBlock>(*shared);
            ui::PostMessage(m_pView, UM_BATCH_COMMAND, 0, 0, std::move(copy));
        });
        m_Waits.push_back(std::move(thread));
    }

    void Run(const BatchBlock& tb) {
        // Every way out of this method must lower the count again; a count left raised would hold
        // up all later waits.
        ++m_pDoc->m_nBusy;
        const int c = tb.request[0] - 1;
        if (c < 0 || c >= 3) {
            --m_pDoc->m_nBusy;
            return;
        }
        // A reference into the configuration, so a newly made record stays there and receives the
        // codes on OK.
        auto& dataSlot = m_pDoc->m_Config.m_spPartProfileData[size_t(c)];
        if (!dataSlot) dataSlot = std::make_shared<CObjConfigPartProfileData>(c);
        auto data = std::dynamic_pointer_cast<CObjConfigPartProfileData>(dataSlot);
        auto options = std::dynamic_pointer_cast<CObjConfigPartProfileOptions>(m_pDoc->m_Config.m_spPartProfileOptions[size_t(c)]);
        const uint8_t t = m_pDoc->GetUnitMode();
        CDlgBatchBarcode dialog(m_pView);
        dialog.m_pLanguage = &m_pDoc->m_Language;
        dialog.Setup(options, data, t == 2 || t == 12 || t == 20);
        const int result = m_fnRun(dialog);
        // On OK the channel is reported ready, a reset request then resets it with its three
        // bytes, and the alarm outputs command comes last. On cancel only a request of kind 0
        // sends the channel reset, as kind 1 already sent it on arrival.
        if (result == ui::IDOK) {
            m_pDoc->SendCommand(std::make_shared<CCmdMode>(MODE_CHANNEL_READY, uint8_t(c)));
            if (tb.kind == 1) m_pDoc->ResetChannel(tb.request[0], tb.request[1], tb.request[2], 1);
            m_pDoc->SendCommand(std::make_shared<CCmdMode>(MODE_ALARM_OUTPUTS, uint8_t(c)));
        } else if (tb.kind == 0) {
            m_pDoc->SendCommand(std::make_shared<CCmdMode>(MODE_CHANNEL_RESET, uint8_t(c)));
        }
        --m_pDoc->m_nBusy;
    }

    CCommView* m_pView;
    CCommDoc* m_pDoc;
    platform::StopFlag m_Stop;
    std::vector<std::unique_ptr<platform::Thread>> m_Waits;
};

}  // namespace

// The view is the parent and deletes the handlers.
void RegisterBatchBarcodes(CCommView* view, CCommDoc* doc) { new CBatchHandlers(view, doc); }
