// The production status strip: the part being made, whether the line waits
// for the quality system, the unit's option and the last text it was sent.

#include <QLabel>
#include <QHBoxLayout>

#include <string>

#include "Platform/Export.h"
#include "Shared/Contracts/LineStatusBar.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Strivel/Strivel/Document/CommDoc.h"

namespace {

// The strip is driven by messages alone: the constructor wires one handler to each label, and
// nothing else changes a label's text.
class CDlgLineStatusBar : public ui::Dialog {
public:
    CDlgLineStatusBar() {
        setWindowFlags(Qt::FramelessWindowHint | Qt::Tool);
        auto* row = new QHBoxLayout(this);
        // The list holds the members' addresses, so its order is both the order of creation and
        // the order from left to right.
        for (QLabel** l : {&m_pPart, &m_pWait, &m_pText}) {
            *l = new QLabel(this);
            row->addWidget(*l);
        }
        m_pPart->setObjectName("part");
        m_pWait->setObjectName("wait");
        m_pText->setObjectName("text");
        ui::MessageMap& map = Messages();
        // wParam carries a pointer to a std::string, which is converted before the handler
        // returns; a null pointer leaves the old text standing.
        map.On(UM_LINEBAR_PART_TEXT, [this](ui::Message& m) -> ui::LRESULT {
            if (const auto* part = reinterpret_cast<const std::string*>(m.wParam))
                m_pPart->setText(QString::fromStdString(*part));
            return 0;
        });
        map.On(UM_LINEBAR_FLAG, [this](ui::Message& m) -> ui::LRESULT {
            m_pWait->setText(m.wParam ? "Waiting for the quality system" : "");
            return 0;
        });
        map.On(UM_LINEBAR_TEXT, [this](ui::Message& m) -> ui::LRESULT {
            // A missing payload, or one of another type, makes the cast null and the label keeps
            // its text.
            if (const auto* t = dynamic_cast<const TextPayload*>(m.payload.get())) m_pText->setText(QString::fromStdString(t->text));
            return 0;
        });
        // These ids are answered with 0 and change nothing on the strip.
        for (unsigned id : {unsigned(UM_LINEBAR_LANGUAGE), unsigned(UM_LINEBAR_VALUE), 1345u, 1347u})
            map.On(id, [](ui::Message&) -> ui::LRESULT { return 0; });
    }

private:
    QLabel* m_pPart;
    QLabel* m_pWait;
    QLabel* m_pText;
};

}  // namespace

STRIVEL_EXPORT ui::Dialog* GetDlg() { return new CDlgLineStatusBar; }
