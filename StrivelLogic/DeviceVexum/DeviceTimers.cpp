/*
 * Puts the device's timer contract on a platform timer service that each instance owns, so its
 * timers are separate from other users of the platform.
 */
#include "StrivelLogic/DeviceVexum/DeviceTimers.h"

namespace {

class ServiceTimers final : public IDeviceTimers {
public:
    Id Start(std::chrono::milliseconds due, std::function<void()> callback) override {
        // The zero period makes the timer fire once.
        return m_service.Start(due, std::chrono::milliseconds(0), std::move(callback));
    }
    void Cancel(Id id) override { m_service.Cancel(id); }
    void CancelAll() override { m_service.CancelAll(); }

private:
    platform::TimerService m_service{"DeviceTimers"};
};

}  // namespace

std::unique_ptr<IDeviceTimers> MakeServiceTimers() { return std::make_unique<ServiceTimers>(); }
