// The posting operations that turn what a handler holds into one command for
// the clients; PostToClients, PostToOne and PostMode are in Unit.cpp.

#include "StrivelLogic/StrivelServer/Unit.h"

#include <system_error>

#include "Platform/Trace.h"
#include "Shared/Records/ObjCmdGeneric.h"

void CUnit::PostRecord(const std::shared_ptr<CObjConfig>& record) {
    if (!record) return;
    // The bytes are taken now: a change to the record after the call reaches no client.
    PostToClients(RecordCommand(*record));
}

void CUnit::PostGeneric(uint8_t sub, int32_t value1, int32_t value2) {
    PostRecord(std::make_shared<CObjCmdGeneric>(sub, value1, value2, 0, 0));
}

void CUnit::MakeDataFolders() {
    for (const auto* folder : {&m_CurSettingsFolder, &m_DefaultSettingsFolder, &m_AutoLogFolder}) {
        std::error_code ec;
        std::filesystem::create_directory(*folder, ec);
        if (ec) platform::DebugTrace("Unit: cannot create " + folder->string() + ": " + ec.message());
    }
}
