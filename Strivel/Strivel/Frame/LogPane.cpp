/*
 * Holds the log toolbar at the top of the main window and starts hidden. Refreshes, language and
 * channel pair go on to the bar, while the pane's own height decides how much of it shows.
 */
#include "Strivel/Strivel/Frame/LogPane.h"

#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/View/LogToolbar.h"

CLogPane::CLogPane(QWidget* frame, CCommDoc* doc, QObject* view) : QWidget(frame), m_pDoc(doc) {
    m_pToolbar = new CLogToolbar(this, frame, view);
    m_pToolbar->move(0, 0);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(211, 227, 250));
    setPalette(p);
    if (m_pDoc) m_pToolbar->SetDataSource(&m_pDoc->m_ChannelData);
    SetHeight(kHeight);
    hide();
}

void CLogPane::SetHeight(int height) {
    // The bar keeps its size; the pane shows as much of it as it is high.
    setFixedHeight(height > 0 ? height : kHeight);
}

void CLogPane::Refresh() { m_pToolbar->Refresh(); }

void CLogPane::SetLanguage(void* table) {
    // The bar keeps this pointer, so the table must outlive its use there.
    m_pToolbar->m_pLanguage = static_cast<CLanguageTable*>(table);
    m_pToolbar->ApplyLanguage();
}

void CLogPane::SetChannelPair(bool on) {
    m_pToolbar->SetChannelPair(on);
    m_pToolbar->Refresh();
}
