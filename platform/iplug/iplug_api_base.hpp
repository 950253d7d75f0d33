#pragma once

#include <atomic>
#include <memory>

#include "platform/iplug/iplug_plugin_base.hpp"
#include "platform/iplug/timer.hpp"

namespace iplug {

// The plug-in as a plug-in interface sees it: the main-thread idle timer and the routes to the host.
class IPlugAPIBase : public IPluginBase {
public:
    static constexpr uint32_t kIdleTimerMs = 20;

    IPlugAPIBase(const Config& config);
    ~IPlugAPIBase() override;

    // Every 20 ms on the main thread, for the life of the object.
    virtual void OnIdle() {}

    std::unique_ptr<Timer> CreateTimer(Timer::ITimerFunction func, uint32_t intervalMs) {
        return Timer::Create(std::move(func), intervalMs);
    }

    // Host gestures; the plug-in interface implements them.
    virtual void BeginInformHostOfParamChange(int paramIdx) { (void)paramIdx; }
    virtual void InformHostOfParamChange(int paramIdx, double normalizedValue) {
        (void)paramIdx;
        (void)normalizedValue;
    }
    virtual void EndInformHostOfParamChange(int paramIdx) { (void)paramIdx; }

    void BeginInformHostOfParamChangeFromUI(int paramIdx) override { BeginInformHostOfParamChange(paramIdx); }
    void EndInformHostOfParamChangeFromUI(int paramIdx) override { EndInformHostOfParamChange(paramIdx); }
    // Stores the value, tells the host, then calls OnParamChange. A value that is not finite is refused.
    void SendParameterValueFromUI(int paramIdx, double normalizedValue) override;

    // A value the host set (any thread, audio included: one atomic store). The next idle tick shows it in the
    // open editor.
    void NoteHostChange(int paramIdx);
    // Main thread, each idle tick before OnIdle: every value the host changed goes to the open editor.
    void DeliverHostChanges();
    // A restored state goes to the open editor the same way, at the next idle tick: a host may restore from
    // any thread, and only the main thread touches the editor's controls.
    void OnRestoreState() override;

private:
    std::unique_ptr<Timer> mIdleTimer;
    std::unique_ptr<std::atomic<bool>[]> mHostChanged;
};

}  // namespace iplug
