// The working copy of a post-analysis record kept while the operator edits
// it on the main screen; a cancel puts it back as if the logic had sent it.

#include "Shared/Cmd/CmdBase.h"
#include "Strivel/Strivel/Document/CommDoc.h"

void CCommDoc::SavePostAnalysisCopy(int channel) {
    m_strPostAnalysisCopy.clear();
    if (channel < 0 || channel >= kChannels) return;
    if (const ObjConfigPtr& r = m_Config.Record(channel, CObjConfigContainer::kSlotPostAnalysis))
        m_strPostAnalysisCopy = r->Serialized();
}

bool CCommDoc::RestorePostAnalysisCopy() {
    if (m_strPostAnalysisCopy.empty()) return false;
    CmdPtr cmd = MakeCommand(m_strPostAnalysisCopy);
    if (!cmd) return false;
    OnReceive(std::move(cmd), 0, 0);
    return true;
}

void CCommDoc::QueueHPXChannelValue(uint8_t channel) {
    if (CDocPeripheryNotices* n = Notices()) n->QueueHPXChannelValue(channel);
}
