// The editor on the main thread while audio runs through the plug-in on its own thread and a host saves and
// restores the state on a third: the analyser ring, the parameters, the accent and the editor's size are the
// only meeting points, and none of them may race.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "editor_fixture.hpp"
#include "platform/iplug/ibyte_chunk.hpp"
#include "platform/iplug/timer.hpp"
#include "plugin/params.hpp"

namespace {

using ombrithal::testing::LoggedPlug;

TEST(EditorThreads, IdleRedrawRebuildAndReopenWhileAudioAndAHostThreadRun) {
    LoggedPlug plug;
    plug.SetChannelConnections(2, 2);
    plug.SetRenderingOffline(false);
    plug.prepare(48000.0, 256);
    iplug::IByteChunk saved;
    plug.SerializeState(saved);

    std::atomic<bool> running{true};
    std::thread audio([&] {
        ombrithal::testing::Stereo in = ombrithal::testing::testSignal(256), out(256);
        while (running.load(std::memory_order_relaxed)) {
            double* ins[2] = {in.left.data(), in.right.data()};
            double* outs[2] = {out.left.data(), out.right.data()};
            plug.ProcessBlock(ins, outs, 256);
        }
    });
    std::thread host([&] {
        for (int i = 0; running.load(std::memory_order_relaxed); ++i) {
            iplug::IByteChunk chunk;
            plug.SerializeState(chunk);
            if (i % 4 == 0) plug.UnserializeState(saved, 0);  // an accent and a size arrive from the host
            std::this_thread::yield();
        }
    });

    auto* ui = plug.open();
    // At least 300 ticks, with rebuilds and reopenings among them, and then on until the display has taken
    // samples: a busy machine may keep the audio thread off the processor for longer than ticks that draw
    // nothing take, but a display that never gets any is the fault.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; i < 300 || (plug.analyserRead.load() == 0 && std::chrono::steady_clock::now() < deadline);
         ++i) {
        plug.OnIdle();
        ui->Tick();
        if (i % 40 == 10) plug.setAccentIndex(i % 3);
        if (i % 100 == 99) {
            plug.close();
            plug.OnIdle();
            ui = plug.open();
        }
    }
    plug.close();
    running.store(false);
    audio.join();
    host.join();
    EXPECT_GT(plug.analyserRead.load(), 0u) << "the display took samples from the audio thread";
}

TEST(EditorThreads, AHostRestoringFromItsThreadNeverMeetsTheEditorTheMainThreadOpensRebuildsAndCloses) {
    // Two states a host alternates between, with different accents so that every restore asks the main
    // thread to rebuild the open editor.
    LoggedPlug plug;
    plug.setAccentIndex(1);
    plug.set(kMix, 20);
    const std::vector<std::uint8_t> first = plug.classInfo();
    plug.setAccentIndex(4);
    plug.set(kMix, 80);
    const std::vector<std::uint8_t> second = plug.classInfo();

    std::atomic<bool> running{true};
    std::atomic<int> refused{0};
    std::thread host([&] {
        for (int i = 0; running.load(std::memory_order_relaxed); ++i) {
            const auto& bytes = i % 2 ? second : first;
            if (iplug::IPlugAU::DoSetProperty(&plug, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                              bytes.data(),
                                              static_cast<std::uint32_t>(bytes.size())) != noErr)
                refused.fetch_add(1, std::memory_order_relaxed);
            std::this_thread::yield();
        }
    });

    // The main thread's timer, on a clock of its own that moves one idle interval per tick.
    auto now = iplug::Timer::Clock::now();
    for (int cycle = 0; cycle < 40; ++cycle) {
        auto* ui = plug.open();
        ASSERT_NE(ui, nullptr);
        for (int tick = 0; tick < 6; ++tick) {
            now += std::chrono::milliseconds(iplug::IPlugAPIBase::kIdleTimerMs);
            iplug::Timer::RunDue(now);
            ui->Tick();
        }
        plug.close();
    }
    running.store(false);
    host.join();
    EXPECT_EQ(refused.load(), 0);
}

}  // namespace
