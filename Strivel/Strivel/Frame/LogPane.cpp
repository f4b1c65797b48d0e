#include "Strivel/Strivel/Frame/LogPane.h"

#include <QHBoxLayout>

#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/View/LogToolbar.h"

CLogPane::CLogPane(QWidget* frame, CCommDoc* doc, QObject* view) : QWidget(frame), m_pDoc(doc) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pToolbar = new CLogToolbar(this, frame, view);
    layout->addWidget(m_pToolbar, 0, Qt::AlignLeft);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(211, 227, 250));
    setPalette(p);
    if (m_pDoc) m_pToolbar->SetDataSource(&m_pDoc->m_ChannelData);
    hide();
}

void CLogPane::Refresh() { m_pToolbar->Refresh(); }

void CLogPane::SetLanguage(void* table) {
    m_pToolbar->m_pLanguage = static_cast<CLanguageTable*>(table);
    m_pToolbar->ApplyLanguage();
}

void CLogPane::SetChannelPair(bool on) {
    m_pToolbar->SetChannelPair(on);
    m_pToolbar->Refresh();
}
