// The capability study screen: the channels that take part and, for each,
// the strokes recorded so far with the capability figures of what the unit
// judged them by, updated at each notice of the document; the button that
// copies the study's log set to the drive and the one that ends the study.
// The unit records the strokes into the study's own log set while the screen
// is open; the document keeps each channel's latest stroke in its study
// recorder before it sends the notice.

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>

#include "Platform/Export.h"
#include "Shared/Contracts/CapStudy.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Strivel/CapStudy/Capability.h"

namespace {

constexpr int kStudyChannels = 2;
constexpr int kTextPoints = 14;

QString Figure(const std::optional<double>& v) { return v ? QString::number(*v, 'f', 2) : QString("-"); }

class CDlgCapStudyImpl : public CDlgCapStudy {
public:
    CDlgCapStudyImpl() {
        setWindowTitle("Capability Study");
        QFont font = this->font();
        font.setPointSize(kTextPoints);
        setFont(font);
        auto* layout = new QVBoxLayout(this);
        m_pChannels = new QLabel(this);
        m_pChannels->setObjectName("channels");
        layout->addWidget(m_pChannels);

        auto* grid = new QGridLayout;
        const char* headings[] = {"", "Strokes", "Judged by", "Mean %", "s %", "Cp", "Cpk"};
        for (int col = 0; col < 7; ++col) grid->addWidget(new QLabel(headings[col], this), 0, col);
        for (int c = 0; c < kStudyChannels; ++c) {
            Row& row = m_Rows[size_t(c)];
            row.name = new QLabel(QString("Channel %1").arg(c + 1), this);
            const QString n = QString::number(c + 1);
            QLabel** cells[] = {&row.strokes, &row.what, &row.mean, &row.sd, &row.cp, &row.cpk};
            const char* names[] = {"strokes-", "what-", "mean-", "sd-", "cp-", "cpk-"};
            grid->addWidget(row.name, c + 1, 0);
            for (int i = 0; i < 6; ++i) {
                *cells[i] = new QLabel(i == 0 ? "0" : "-", this);
                (*cells[i])->setObjectName(names[i] + n);
                grid->addWidget(*cells[i], c + 1, i + 1);
            }
        }
        layout->addLayout(grid);
        layout->addStretch();

        // The study log set on the unit goes to the removable drive through
        // the host view, which asks for the file name.
        auto* buttons = new QHBoxLayout;
        auto* copy = new QPushButton("Copy log to USB drive", this);
        copy->setObjectName("copy-log");
        auto* done = new QPushButton("Done", this);
        done->setObjectName("done");
        for (QPushButton* b : {copy, done}) {
            b->setMinimumHeight(50);
            buttons->addWidget(b);
        }
        layout->addLayout(buttons);
        connect(copy, &QPushButton::clicked, this, [this] {
            if (m_pView) ui::PostMessage(m_pView, UM_CAP_STUDY_LOG, 0, 0);
        });
        connect(done, &QPushButton::clicked, this, [this] { EndDialog(ui::IDOK); });
        resize(640, 300);
        SetStudyOptions(0, 0, 0, 0);
    }

    void SetStudyOptions(uint32_t learnCount, uint32_t, uint32_t, uint8_t channels) override {
        m_nChannels = channels;
        QString text = QString("Learn count %1, channels:").arg(learnCount);
        for (int c = 0; c < kStudyChannels; ++c) {
            const bool in = channels & (1u << c);
            if (in) text += QString(" %1").arg(c + 1);
            Row& row = m_Rows[size_t(c)];
            for (QLabel* l : {row.name, row.strokes, row.what, row.mean, row.sd, row.cp, row.cpk}) l->setVisible(in);
        }
        m_pChannels->setText(text);
    }
    void SetHost(CCommDocBase* document, QObject* view) override {
        m_pDocument = document;
        m_pView = view;
    }
    void RunStudy() override { DoModal(); }

    // The notice names the channel whose judged stroke the document has just
    // stored in its study recorder.
    void Notify(int channel) override {
        if (channel < 0 || channel >= kStudyChannels || !(m_nChannels & (1u << channel)) || !m_pDocument) return;
        const std::shared_ptr<stCapStudyRecorder> recorder = m_pDocument->m_spCapStudy;
        const CurvePtr curve = recorder ? recorder->m_spRun[size_t(channel)] : nullptr;
        // A repeated notice of the same stroke counts it once.
        if (!curve || curve == m_spLast[size_t(channel)]) return;
        m_spLast[size_t(channel)] = curve;
        capstudy::CChannelStudy& study = m_Study[size_t(channel)];
        study.Add(*curve, m_pDocument->GetUnitMode());
        Show(channel);
    }

private:
    struct Row {
        QLabel *name = nullptr, *strokes = nullptr, *what = nullptr, *mean = nullptr, *sd = nullptr, *cp = nullptr,
               *cpk = nullptr;
    };

    void Show(int channel) {
        const capstudy::CChannelStudy& study = m_Study[size_t(channel)];
        const capstudy::CChannelStudy::stFigures result = study.Result();
        const capstudy::stCapability& f = result.figures;
        Row& row = m_Rows[size_t(channel)];
        row.strokes->setText(QString::number(study.Strokes()));
        row.what->setText(result.what.empty() ? QString("-") : QString::fromStdString(result.what));
        row.mean->setText(f.count ? QString::number(f.mean, 'f', 2) : QString("-"));
        row.sd->setText(f.count >= 2 ? QString::number(f.sd, 'f', 2) : QString("-"));
        row.cp->setText(Figure(f.cp));
        row.cpk->setText(Figure(f.cpk));
    }

    QLabel* m_pChannels;
    std::array<Row, kStudyChannels> m_Rows;
    std::array<capstudy::CChannelStudy, kStudyChannels> m_Study;
    std::array<CurvePtr, kStudyChannels> m_spLast;
    uint8_t m_nChannels = 0;
    CCommDocBase* m_pDocument = nullptr;
    QPointer<QObject> m_pView;
};

}  // namespace

STRIVEL_EXPORT CDlgCapStudy* GetDialog() { return new CDlgCapStudyImpl; }
