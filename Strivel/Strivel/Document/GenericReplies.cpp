// Generic records (code 55) from the logic: lists for the screens that asked,
// the part-profile questions and their answers, the capability study's
// method names, the learn indicators, and values for the quality system.

#include "Platform/Trace.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Dialogs/DlgMsg.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/Document/GenericReplyText.h"

using genericreplies::AddMethodNames;
using genericreplies::SplitNames;

// Returns the dialog's raw result; the caller treats 1 as yes and everything else as no.
int CCommDoc::AskPartProfileQuestion() {
    CDlgMsg dialog;
    dialog.SetMessage(QString::fromStdString(LanguageText(2075, "Load learn curve from part profile?")), 12);
    return dialog.DoModal();
}

// Decodes the command through m_spMapper and acts on the sub-command. A missing mapper, or a
// record that decodes to another type, ends in a trace; a sub-command without a case is ignored.
void CCommDoc::OnGenericCommand(const CCmdBase& cmd) {
    std::unique_ptr<CObjConfig> decoded = m_spMapper ? m_spMapper->Decode(&cmd) : nullptr;
    const auto* g = dynamic_cast<const CObjCmdGeneric*>(decoded.get());
    if (!g) {
        platform::DebugTrace("Document: generic record not decoded");
        return;
    }
    CChannelDataBlock& d = m_ChannelData;
    // While m_nLogView is set every generic record is dropped here, questions to the operator
    // included.
    if (d.m_nLogView) return;
    const int32_t value1 = g->m_Values.value[0], value2 = g->m_Values.value[1];
    // Splits the name list and posts it to the first view. The mark says a particular screen asked
    // for the list: it picks the message and is cleared at once, so the next list that nobody
    // marked goes out as the other message.
    auto postList = [&](const char* extension, unsigned marked, unsigned otherwise, uint8_t* mark) {
        const unsigned id = mark && *mark ? marked : otherwise;
        if (mark) *mark = 0;
        PostToFirstView(id, 0, 0, std::make_unique<NamesPayload>(SplitNames(g->m_strText1, extension)));
    };
    auto notices = Notices();

    switch (g->m_nSubCommand) {
    case GEN_PART_LIST: postList(".pp", UM_OPEN_PARTS_MANAGER, UM_REPLACE_TUNE_PAGE, &m_bPartsListRequest); break;
    case GEN_DEFAULTS_LIST: postList(".fdz", UM_LOAD_DEFAULT, UM_LOAD_DEFAULT, nullptr); break;
    case GEN_IO_LIST: postList(".io", UM_TUNE_PAGE_1528, UM_TUNE_PAGE_1525, &m_bIOListRequest); break;
    case GEN_ECHO_REPLY: PostToFirstView(UM_HARDWARE_ERROR, 0, 0); break;
    case GEN_CAPSTUDY_SETUP: AddMethodNames(g->m_strText1, m_MethodNames); break;
    case GEN_LEARN_REQUEST: PostToFirstView(UM_PROMPT_LEARN, 0, 0); break;
    case GEN_TOOL_VALUE: PostToFirstView(UM_TOOL_DATA_RECORD, 3, value1); break;
    // With the learn permission the same sub-command is sent straight back; without it the view
    // gets the permission and the sub-command it was needed for.
    case GEN_RESET_FAULTS:
        if (HasPermission(PERM_LEARN, 0)) SendRecord(CObjCmdGeneric(uint8_t(GEN_RESET_FAULTS)));
        else PostToFirstView(UM_LEARN_INPUT, PERM_LEARN, GEN_RESET_FAULTS);
        break;
    case GEN_SET_OUTPUT:
        if (notices) {
            std::string r(20, '\0');
            r[0] = char(GEN_SET_OUTPUT);
            r[1] = char(uint8_t(value1));
            // Packs value2 low byte first into bytes 4 to 7: 0x01020304 becomes 04 03 02 01. Bytes
            // 2 and 3 stay zero.
            for (int i = 0; i < 4; ++i) r[size_t(4 + i)] = char(uint8_t(uint32_t(value2) >> (8 * i)));
            notices->QueueHPXRecord(r);
        }
        break;
    case GEN_CHANNEL_NUMBER:
        // The braces build a string of exactly two characters, so a zero second byte, used when
        // the text is empty, is kept.
        if (notices) notices->QueueHPXRecord(std::string{char(GEN_CHANNEL_NUMBER), g->m_strText2.empty() ? '\0' : g->m_strText2[0]});
        break;
    case GEN_RESTART_WINDOWS:
        d.m_strLogSetName = g->m_strText1;
        d.m_bLogging = 1;
        PostToFirstView(UM_SHOW_SCREEN, 1, 1002);
        break;
    case GEN_CALIBRATE:
    case GEN_TIME_CONFIG_ALL: SetPartText(g->m_strText1, g->m_nSubCommand == GEN_TIME_CONFIG_ALL ? 1 : 0); break;
    case GEN_IO_NAME: SetIoSetName(g->m_strText1); break;
    case GEN_PART_LOAD:
    case GEN_PART_LOADED: {
        const int answer = AskPartProfileQuestion();
        // The reply repeats the sub-command it answers. Its first number is 2 for yes and 1
        // otherwise, its second tells whether the learn permission is held; text and index are
        // copied back from the question.
        CObjCmdGeneric reply(g->m_nSubCommand, answer == 1 ? 2 : 1, HasPermission(PERM_LEARN, 0) ? 1 : 0);
        reply.m_strText1 = g->m_strText1;
        reply.m_nIndex = g->m_nIndex;
        SendRecord(reply);
        break;
    }
    case GEN_PART_NEEDS_LEARN: {
        CDlgMsg dialog;
        dialog.SetMessage(QString::fromStdString(LanguageText(192, "This part profile requires the learn permission to load.")), 1);
        dialog.DoModal();
        break;
    }
    case GEN_PART_LOADING:
    // Both sub-commands drop the device and machine I/O records, then each channel's slots up to
    // and including kSlotSpare, and release what that channel displays.
    case GEN_CLEAR_CURVES:
        m_Config.m_spConfigDevice.reset();
        m_Config.m_spMachineInputs.reset();
        m_Config.m_spMachineOutputs.reset();
        for (int c = 0; c < kChannels; ++c) {
            for (size_t s = 0; s <= CObjConfigContainer::kSlotSpare; ++s) m_Config.Record(c, CObjConfigContainer::Slot(s)).reset();
            ReleaseDisplayed(uint8_t(c));
        }
        break;
    case GEN_DEVICE_FLAG: PostToFirstView(UM_DEFAULT_NOT_SUPPORTED, 0, 0); break;
    case GEN_DRIVE_UNLOCK: PostToFirstView(UM_USB_DRIVE_PASSWORD, 0, 0); break;
    case GEN_DRIVE_UNLOCK_RESULT: PostToFirstView(UM_USB_DRIVE_PASSWORD_RETRY, 0, 0); break;
    case GEN_SHOW_MAIN_SCREEN: PostToFirstView(UM_RESTORE_MAIN_SCREEN, value1, 0); break;
    case GEN_RING_CLEAR: {
        // value2 indexes the per-channel arrays below, so it must be a valid channel first.
        if (!CChannelDataBlock::IsChannel(value2)) break;
        const uint8_t status = uint8_t(value1);
        m_nLearnStatus[size_t(value2)] = status;
        // With multi-reference on, status 99 or 100 reaches further than its own channel. For
        // channel 0 it is copied to all the others; for another channel, say 2, that channel
        // becomes the selected one and all views are told, unless it was selected already.
        if (m_bMultiReference && (value1 == 100 || value1 == 99)) {
            if (value2 == 0) {
                for (int c = 1; c < kChannels; ++c) m_nLearnStatus[size_t(c)] = status;
            } else if (d.m_nSelectedChannel != value2) {
                d.m_nSelectedChannel = value2;
                SendToAllViews(UM_SET_VIEW_FLAG, 0, 0);
            }
        }
        PostToFirstView(UM_INVALIDATE_VIEW, 0, 0);
        break;
    }
    case GEN_LEARN_INDICATOR:
        if (!CChannelDataBlock::IsChannel(value2)) break;
        m_nLearnIndicator[size_t(value2)] = uint16_t(value1);
        // With multi-reference on, channel 0 speaks for every channel, so its indicator is copied
        // to the rest.
        if (m_bMultiReference && value2 == 0)
            for (int c = 1; c < kChannels; ++c) m_nLearnIndicator[size_t(c)] = uint16_t(value1);
        break;
    default: break;
    }
}
