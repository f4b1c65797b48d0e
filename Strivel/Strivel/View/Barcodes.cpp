// Bar code input on the main view: a reader that types like a keyboard sends
// a part profile code (the configured prefix, the code, the terminator), and
// the code is sent to the logic as a part load. Other typing passes on.

#include <QEvent>
#include <QKeyEvent>

#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "Shared/Users/UserFile.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/View/CommView.h"
#include "Strivel/Strivel/View/MainViewParts.h"

namespace {

constexpr uint8_t kOptionPartLoadWithoutLearn = 4;

class CBarcodeInput : public QObject {
public:
    CBarcodeInput(CCommView* view, CCommDoc* doc) : QObject(view), m_pView(view), m_pDoc(doc) {
        view->installEventFilter(this);
        view->setFocusPolicy(Qt::StrongFocus);
    }

    // One typed character; true when it is taken (not passed on).
    bool OnChar(char ch) {
        const std::shared_ptr<stBarcode> options = m_pDoc->GetBarcode();
        if (!options || !options->enabled) {
            m_Collector.Clear();
            return false;
        }
        const auto code = m_Collector.Feed(ch, options->partProfilePrefix, options->suffix);
        if (!code) return false;
        const bool learn = m_pDoc->HasPermission(PERM_LEARN, 0);
        if (!(m_pDoc->GetDeviceOptionFlags() & kOptionPartLoadWithoutLearn) && !learn) {
            PromptsOf(m_pView).message(
                QString::fromStdString(LanguageText(&m_pDoc->m_Language, 188, "This feature requires Learn permission")), 1);
            return true;
        }
        if (code->empty() || !mainparts::IsPlainName(*code)) return false;
        CObjCmdGeneric load(GEN_PART_LOAD);
        load.m_strText1 = *code;
        load.m_Values.value[1] = learn ? 1 : 0;
        m_pDoc->SendRecord(load);
        return false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_pView || event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        QString text = key->text();
        if (text.isEmpty() && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) text = "\r";
        bool taken = false;
        // Only the low byte of each character counts, as the reader sends bytes.
        for (QChar c : text) taken = OnChar(char(c.unicode() & 0xFF)) || taken;
        return taken;
    }

private:
    CCommView* m_pView;
    CCommDoc* m_pDoc;
    mainparts::CBarcodeCollector m_Collector;
};

}  // namespace

void RegisterBarcodeInput(CCommView* view, CCommDoc* doc) {
    new CBarcodeInput(view, doc);
    ui::MessageMap::Of(view).On(UM_SAVE_BARCODES, [doc](ui::Message&) -> ui::LRESULT {
        doc->SaveBarcodes();
        return 0;
    });
}
