/*
 * Opens the test plug-in as an Audio Unit through the host wrapper, sets the stream format, block
 * size and musical time, and renders one block so buffers settle. It then counts heap allocations
 * on every thread across 200 blocks, each with a gain set directly, a mode change scheduled as a
 * parameter event, and a varying frame count. A further 50 blocks run with the host's bypass on.
 * Afterwards it checks the plug-in's own record of parameter changes and audio blocks.
 */
#include <gtest/gtest.h>

#include <memory>
#include <new>

#include "host/audio_unit_instance.hpp"
#include "platform/iplug/test_plug.hpp"
#include "support/allocation_watch.hpp"

using ombrithal::testing::AllocationWatch;
using ombrithal::testing::TestPlug;

// Lets the factory build TestPlug by placement new into the memory it supplies, with default
// instance info.
template <>
struct iplug::PlugMaker<TestPlug> {
    static TestPlug* Make(void* memory) { return new (memory) TestPlug(iplug::InstanceInfo{}); }
};

namespace {

// A plain function, so open can take its address as the factory.
void* testFactory() { return iplug::IPlugAUFactory<TestPlug, false>::Factory(); }

TEST(RenderGlue, RenderingAndHostAutomationAllocateNothing) {
    OSStatus status = 0;
    auto unit = ombrithal::host::AudioUnitInstance::open(&testFactory, status);
    ASSERT_TRUE(unit);
    ASSERT_EQ(unit->setStreamFormat(2, 2, 48000), noErr);
    ASSERT_EQ(unit->setMaximumFrames(512), noErr);
    ASSERT_EQ(unit->setMusicalTime(128.0, 7.f, 8), noErr);
    ASSERT_EQ(unit->initialize(), noErr);
    ASSERT_EQ(unit->reset(), noErr);
    std::vector<float> a(512, 0.25f), b(512, -0.25f), l(512), r(512);
    const std::vector<const float*> in{a.data(), b.data()};
    const std::vector<float*> out{l.data(), r.data()};
    // This render counts as one block in the plug-in's record, which is why the later totals are
    // 201 and not 200.
    ASSERT_EQ(unit->render(in, out, 512), noErr);  // the host's own buffers settle on the first call
    // The test plug-in's own record of notifications must not allocate either.
    auto& plug = *reinterpret_cast<TestPlug*>(static_cast<char*>(unit->record()) + 64);
    // Reserving 1000 leaves room for the 400 changes logged below, so appending never reallocates
    // while the watch is counting.
    plug.record.paramChanges.reserve(1000);
    plug.record.valuesSeen.reserve(1000);
    plug.record.paramChanges.clear();

    {
        // Proves the counter works before relying on a zero: one new vector of three ints costs
        // two allocations, the vector object and its element buffer.
        const AllocationWatch watch(AllocationWatch::Threads::every);
        delete new std::vector<int>(3);  // the watch sees allocations
        ASSERT_EQ(watch.allocations(), 2u);
    }
    auto watch = std::make_unique<AllocationWatch>(AllocationWatch::Threads::every);
    for (int block = 0; block < 200; ++block) {
        ASSERT_EQ(unit->setParameter(TestPlug::kGain, static_cast<float>(block % 24)), noErr);
        AudioUnitParameterEvent event{kAudioUnitScope_Global, 0, TestPlug::kMode, kParameterEvent_Immediate, 0,
                                      static_cast<float>(block % 3), 0};
        auto schedule = reinterpret_cast<AudioUnitScheduleParametersProc>(
            unit->method(kAudioUnitScheduleParametersSelect));
        ASSERT_EQ(schedule(unit->record(), &event, 1), noErr);
        // Frame counts run 1 + block % 512, so 1 to 200 here, giving a different block length each
        // time.
        ASSERT_EQ(unit->render(in, out, static_cast<uint32_t>(1 + block % 512)), noErr);
    }
    EXPECT_EQ(watch->allocations(), 0u);
    watch.reset();
    // 400 = 200 blocks × 2 changes each: the gain set plus the scheduled mode event.
    EXPECT_EQ(plug.record.paramChanges.size(), 400u);
    EXPECT_EQ(plug.record.blocks, 201);

    ASSERT_EQ(unit->set(kAudioUnitProperty_BypassEffect, uint32_t{1}), noErr);
    watch = std::make_unique<AllocationWatch>(AllocationWatch::Threads::every);
    for (int block = 0; block < 50; ++block) ASSERT_EQ(unit->render(in, out, 512), noErr);
    EXPECT_EQ(watch->allocations(), 0u);
    watch.reset();
    EXPECT_EQ(plug.record.blocks, 201);  // the host's bypass never reaches the plug-in's audio hook
}

}  // namespace
