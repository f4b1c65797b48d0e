/*
 * Edits the playback sequence that the opener hands over through m_pSequence, working on that
 * object directly, so each added or deleted step takes effect at once and not only on OK. The
 * constructor builds the controls, and OnInitDialog fills them once the pointer and the default
 * values are set. After each change the step list is rebuilt from the sequence, which keeps row n
 * of the list equal to step n; deletion relies on that.
 */
#include "Strivel/LivePlayback/DlgSequenceConfig.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

CDlgSequenceConfig::CDlgSequenceConfig(QWidget* parent) : CDlgLangBase(parent) {
    setWindowTitle("Sequence config");
    SetClientSize(560, 330);
    SetBackgroundColour(DialogBackgroundColour());
    m_pSteps = new QTreeWidget;
    m_pSteps->setRootIsDecorated(false);
    m_pSteps->setHeaderLabels({"Sequence", "Curve", "Repeat", "Delay after curve", "Input Status"});
    const int widths[] = {60, 80, 50, 100, 90};
    for (int c = 0; c < 5; ++c) m_pSteps->setColumnWidth(c, widths[c]);
    AddControl(IDC_SEQ_STEPS, m_pSteps, QRect(10, 10, 400, 270));
    m_pRanges = new QListWidget;
    AddControl(IDC_SEQ_RANGES, m_pRanges, QRect(420, 10, 130, 100));
    AddControl(1045, new QLabel("Repeat:"), QRect(420, 120, 130, 20));
    AddControl(IDC_SEQ_REPEAT, new QLineEdit, QRect(420, 140, 130, 24));
    AddControl(1048, new QLabel("Delay after sending:"), QRect(420, 170, 130, 20));
    AddControl(IDC_SEQ_DELAY, new QLineEdit, QRect(420, 190, 130, 24));
    AddControl(1054, new QLabel("Input Status:"), QRect(420, 220, 130, 20));
    AddControl(IDC_SEQ_INPUT_STATUS, new QLineEdit, QRect(420, 240, 130, 24));
    AddControl(IDC_SEQ_ADD, new QPushButton("Add curve"), QRect(10, 290, 120, 28));
    AddControl(IDC_SEQ_DELETE, new QPushButton("Delete Sel Seq"), QRect(140, 290, 120, 28));
    AddControl(ui::IDOK, new QPushButton("OK"), QRect(430, 290, 120, 28));
}

// Set m_pSequence and the three defaults before the dialog opens, since they are read only here.
// Without a sequence the edit fields are still filled, but both lists stay empty.
bool CDlgSequenceConfig::OnInitDialog() {
    CDlgLangBase::OnInitDialog();
    SetDlgItemText(IDC_SEQ_REPEAT, QString::number(m_nRepeat));
    SetDlgItemText(IDC_SEQ_DELAY, QString::number(m_nDelay));
    SetDlgItemText(IDC_SEQ_INPUT_STATUS, QString::number(m_nInputStatus));
    if (!m_pSequence) return true;
    for (size_t k = 0; k < kRanges; ++k) {
        if (!m_pSequence->m_Flags[k]) continue;
        auto* item = new QListWidgetItem(QStringLiteral("Curve #%1").arg(k + 1));
        // The row carries its zero-based range index because unflagged ranges are left out and row
        // numbers no longer match: with ranges 1 and 3 flagged, the second row reads "Curve #3"
        // and holds 2.
        item->setData(Qt::UserRole, int(k));
        m_pRanges->addItem(item);
    }
    FillSteps();
    return true;
}

void CDlgSequenceConfig::OnCommand(int id) {
    if (id == IDC_SEQ_ADD) return AddStep();
    if (id == IDC_SEQ_DELETE) return DeleteStep();
    CDlgLangBase::OnCommand(id);
}

void CDlgSequenceConfig::FillSteps() {
    m_pSteps->clear();
    if (!m_pSequence) return;
    for (size_t i = 0; i < m_pSequence->m_Steps.size(); ++i) {
        const stSeqItem& s = *m_pSequence->m_Steps[i];
        m_pSteps->addTopLevelItem(new QTreeWidgetItem(
            {QString::number(i + 1), QStringLiteral("Curve #%1").arg(s.m_nCurve + 1), QString::number(s.m_nRepeat),
             QStringLiteral("%1ms").arg(s.m_nDelay), QString::number(s.m_nInputStatus)}));
    }
}

// Does nothing until a range is chosen in the list. A field whose text is not a number counts as
// 0, because toInt and toUInt give 0 on failure.
void CDlgSequenceConfig::AddStep() {
    if (!m_pSequence || !m_pRanges->currentItem()) return;
    const uint8_t curve = uint8_t(m_pRanges->currentItem()->data(Qt::UserRole).toInt());
    const int repeat = GetDlgItemText(IDC_SEQ_REPEAT).toInt();
    const int delay = GetDlgItemText(IDC_SEQ_DELAY).toInt();
    const uint8_t status = uint8_t(GetDlgItemText(IDC_SEQ_INPUT_STATUS).toUInt());
    m_pSequence->AddStep(curve, uint16_t(repeat), uint16_t(delay), status);
    FillSteps();
}

void CDlgSequenceConfig::DeleteStep() {
    if (m_pSequence) {
        // With no step selected the index is -1 and nothing is removed. Otherwise the row serves
        // directly as the step index, so the list must not be sorted apart from the sequence.
        const int row = m_pSteps->indexOfTopLevelItem(m_pSteps->currentItem());
        if (row >= 0) m_pSequence->RemoveStep(size_t(row));
    }
    FillSteps();
}
