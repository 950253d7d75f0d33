// The editor on the main thread while audio runs through the plug-in on its own thread and a host saves and
// restores the state on a third: the analyser ring, the parameters, the accent and the editor's size are the
// only meeting points, and none of them may race.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "editor_fixture.hpp"
#include "platform/iplug/ibyte_chunk.hpp"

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
    for (int i = 0; i < 300; ++i) {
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

}  // namespace
