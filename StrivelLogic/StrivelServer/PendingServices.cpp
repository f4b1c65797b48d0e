// The unit operations of the module binding and the stored state, which
// their owners bind in m_Ops; unbound, each does the least, so a curve is
// still analysed, counted, sent and its curve file saved. And the binding of
// the channel handlers into m_Ops, which the command loop calls through it.

#include "StrivelLogic/StrivelServer/Unit.h"

void CUnit::LoadDefaultConfigs(uint8_t channel) {
    if (m_Ops.LoadDefaultConfigs) m_Ops.LoadDefaultConfigs(channel);
}

void CUnit::SaveConfigFile(uint8_t kind, uint8_t index, bool toDefaults) {
    if (m_Ops.SaveConfigFile) m_Ops.SaveConfigFile(kind, index, toDefaults);
}

void CUnit::SaveLogicState() {
    if (m_Ops.SaveLogicState) m_Ops.SaveLogicState();
}

void CUnit::SaveChannelHistory(uint8_t channel) {
    if (m_Ops.SaveChannelHistory) m_Ops.SaveChannelHistory(channel);
}

void CUnit::SaveCurrentPart(uint8_t flags) {
    if (m_Ops.SaveCurrentPart) m_Ops.SaveCurrentPart(flags);
}

void CUnit::BindChannelHandlers() {
    CUnitOperations& ops = m_Ops;
    ops.SetChannelFaultOutputs = [this](uint8_t c, bool on) { SetChannelFaultOutputs(c, on); };
    ops.ResetChannelState = [this](uint8_t c) { ResetChannelState(c); };
    ops.StartLearnSetup = [this](uint8_t c) { StartLearnSetup(c); };
    ops.ClearHistories = [this] { ClearHistories(); };
    ops.ApplyCaptureSettings = [this](std::shared_ptr<CObjConfigSC> r) { return int(ApplyCaptureSettings(r)); };
    ops.RelearnAll = [this] { RelearnAll(); };
    ops.OnRelearnAllCommand = [this] { OnRelearnAllCommand(); };
    ops.RearmChannel = [this](uint8_t c, uint8_t capture) { RearmChannel(c, capture); };
    ops.OnLearnTimeout = [this](uint8_t c) { OnLearnTimeout(c); };
    ops.ResetFaults = [this](uint8_t capture) { ResetFaults(capture); };
    ops.OnLearnTrigger = [this] { OnLearnTrigger(); };
    ops.PostPartList = [this](uint8_t kind) { PostPartList(kind); };
    ops.PostRecordsFromBuffer = [this](std::string_view records) { PostRecordsFromBuffer(records); };
    ops.LoadPartProfile = [this](const std::string& name, uint8_t option, const std::string& data) {
        LoadPartProfile(name, option, data);
    };
    ops.LoadPartIoData = [this](const std::string& name, const std::string& data) { LoadPartIoData(name, data); };
}
