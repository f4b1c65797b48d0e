// The capability study screen: the channels that take part, the number of
// crimps recorded so far (one notice of the document per curve) and the
// button that ends the study. The unit records the crimps into the study's
// own log set while the screen is open.

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "Platform/Export.h"
#include "Shared/Contracts/CapStudy.h"
#include "Shared/Contracts/ViewMessages.h"

namespace {

class CDlgCapStudyImpl : public CDlgCapStudy {
public:
    CDlgCapStudyImpl() {
        setWindowTitle("Capability Study");
        auto* layout = new QVBoxLayout(this);
        m_pChannels = new QLabel(this);
        m_pChannels->setObjectName("channels");
        m_pCount = new QLabel("0", this);
        m_pCount->setObjectName("count");
        // The study log set on the unit goes to the removable drive through
        // the host view, which asks for the file name.
        auto* copy = new QPushButton("Copy log to USB drive", this);
        copy->setObjectName("copy-log");
        auto* done = new QPushButton("Done", this);
        done->setObjectName("done");
        layout->addWidget(m_pChannels);
        layout->addWidget(m_pCount);
        layout->addWidget(copy);
        layout->addWidget(done);
        for (QPushButton* b : {copy, done}) b->setMinimumHeight(50);
        connect(copy, &QPushButton::clicked, this, [this] {
            if (m_pView) ui::PostMessage(m_pView, UM_CAP_STUDY_LOG, 0, 0);
        });
        connect(done, &QPushButton::clicked, this, [this] { EndDialog(ui::IDOK); });
        resize(400, 240);
    }

    void SetStudyOptions(uint32_t learnCount, uint32_t, uint32_t, uint8_t channels) override {
        QString text = QString("Learn count %1, channels:").arg(learnCount);
        if (channels & 1) text += " 1";
        if (channels & 2) text += " 2";
        m_pChannels->setText(text);
    }
    void SetHost(CCommDocBase*, QObject* view) override { m_pView = view; }
    void RunStudy() override { DoModal(); }
    void Notify(int) override { m_pCount->setText(QString::number(++m_nNotices)); }

private:
    QLabel* m_pChannels;
    QLabel* m_pCount;
    int m_nNotices = 0;
    QPointer<QObject> m_pView;
};

}  // namespace

STRIVEL_EXPORT CDlgCapStudy* GetDialog() { return new CDlgCapStudyImpl; }
