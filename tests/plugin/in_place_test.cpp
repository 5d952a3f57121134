// Hosts may hand one buffer to an input and an output channel. Every kind must
// then give exactly what it gives with separate buffers, also when an output
// shares a buffer with an input channel that a later output still reads.

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "plugin_fixture.h"
#include "process_buffers.h"

namespace korvalest::plugins::test {
namespace {

using namespace Steinberg;
using testhost::ProcessBuffers;

struct Share {
    int32 outBus, outCh, inBus, inCh;
};

struct InPlaceCase {
    const char* name;
    ModuleKind kind;
    std::vector<int32> ins;
    std::vector<int32> outs;
    std::vector<Share> shares; // each input buffer shared at most once
};

std::vector<InPlaceCase> cases()
{
    std::vector<Share> bank;
    for (int32 b = 0; b < 64; ++b)
        for (int32 c = 0; c < 2; ++c)
            bank.push_back({b, c, b, c});
    return {
        // Crossed: output 0 takes input 1's buffer before output 1 reads it.
        {"InputCrossed", ModuleKind::Input, {2}, {2}, {{0, 0, 0, 1}, {0, 1, 0, 0}}},
        {"RecorderCrossed", ModuleKind::Recorder, {2}, {2}, {{0, 0, 0, 1}, {0, 1, 0, 0}}},
        // The mono input feeds both output channels.
        {"SummingMono", ModuleKind::Summing, std::vector<int32>(64, 1), {2}, {{0, 0, 0, 0}}},
        {"BreakoutShifted", ModuleKind::Breakout, {4}, std::vector<int32>(64, 1), {{0, 0, 0, 3}, {1, 0, 0, 0}}},
        // Every branch reads the input that branch 0 overwrites.
        {"Distributor", ModuleKind::Distributor, {2}, std::vector<int32>(64, 2), {{0, 0, 0, 0}, {0, 1, 0, 1}}},
        {"FaderBank", ModuleKind::FaderBank, std::vector<int32>(64, 2), std::vector<int32>(64, 2), bank},
    };
}

double inputSample(int32 bus, int32 ch, int32 frame)
{
    return ((frame * 31 + ch * 7 + bus * 3) % 97 - 48) / 64.0;
}

// Runs two blocks (the second with every gain ramping) and returns every output
// sample. The buffers are shared from block `sharedFrom` on (2: never), so a
// host that starts sharing after a block with separate buffers is seen too.
std::vector<double> run(const InPlaceCase& c, int32 sampleSize, int sharedFrom)
{
    PluginUnderTest p(c.kind);
    p->storeParamValue(kParamActiveCount, 1.0);
    p->storeParamValue(kParamGain, normalizedOfDb(-6.0));
    for (uint32 k = 0; k < kStripCount; ++k)
        p->storeParamValue(kParamStripGainFirst + k, normalizedOfDb(-3.0 - k));
    p.start(48000.0, 64, sampleSize);
    ProcessBuffers buffers(sampleSize, 64, c.ins, c.outs);
    std::vector<double> result;
    for (int block = 0; block < 2; ++block) {
        if (block == sharedFrom)
            for (const Share& s : c.shares) {
                auto& out = buffers.data.outputs[s.outBus];
                const auto& in = buffers.data.inputs[s.inBus];
                out.channelBuffers32[s.outCh] = in.channelBuffers32[s.inCh];
                out.channelBuffers64[s.outCh] = in.channelBuffers64[s.inCh];
            }
        for (size_t b = 0; b < c.ins.size(); ++b)
            for (int32 ch = 0; ch < c.ins[b]; ++ch)
                for (int32 i = 0; i < 64; ++i)
                    buffers.setInput(static_cast<int32>(b), ch, i, inputSample(static_cast<int32>(b), ch, i + block));
        if (block == 1) {
            p->storeParamValue(kParamGain, normalizedOfDb(4.0));
            for (uint32 k = 0; k < kStripCount; ++k)
                p->storeParamValue(kParamStripGainFirst + k, normalizedOfDb(-20.0 + k));
        }
        EXPECT_EQ(p->process(buffers.data), kResultOk);
        for (size_t b = 0; b < c.outs.size(); ++b)
            for (int32 ch = 0; ch < c.outs[b]; ++ch)
                for (int32 i = 0; i < 64; ++i)
                    result.push_back(buffers.output(static_cast<int32>(b), ch, i));
    }
    return result;
}

void PrintTo(const InPlaceCase& c, std::ostream* os)
{
    *os << c.name;
}

class InPlace : public ::testing::TestWithParam<InPlaceCase> {};

TEST_P(InPlace, GivesTheOutputOfSeparateBuffers)
{
    for (int32 sampleSize : {sv::kSample32, sv::kSample64}) {
        SCOPED_TRACE(sampleSize);
        const std::vector<double> separate = run(GetParam(), sampleSize, 2);
        for (int sharedFrom : {0, 1}) {
            SCOPED_TRACE(sharedFrom == 0 ? "shared throughout" : "shared from the second block");
            const std::vector<double> shared = run(GetParam(), sampleSize, sharedFrom);
            ASSERT_EQ(separate.size(), shared.size());
            size_t differing = 0;
            for (size_t i = 0; i < separate.size(); ++i)
                differing += separate[i] != shared[i];
            EXPECT_EQ(differing, 0u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, InPlace, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The copies' room follows the layout: a host that arranges more channels
// after set-up still gets every crossed channel, not silence.
TEST(InPlaceLayout, ChannelsArrangedAfterSetupAreCopiedToo)
{
    for (int32 sampleSize : {sv::kSample32, sv::kSample64}) {
        SCOPED_TRACE(sampleSize);
        std::vector<double> results[2];
        for (bool shared : {false, true}) {
            PluginUnderTest p(ModuleKind::Input);
            ASSERT_EQ(p.setup(48000.0, 64, sampleSize), kResultOk);
            sv::SpeakerArrangement eight = 0xFF;
            ASSERT_EQ(p->setBusArrangements(&eight, 1, &eight, 1), kResultOk);
            p.activateAll();
            p->setProcessing(true);
            ProcessBuffers buffers(sampleSize, 64, {8}, {8});
            if (shared)
                for (int32 c = 0; c < 8; ++c) { // output c takes input 7 - c's buffer
                    buffers.data.outputs[0].channelBuffers32[c] = buffers.data.inputs[0].channelBuffers32[7 - c];
                    buffers.data.outputs[0].channelBuffers64[c] = buffers.data.inputs[0].channelBuffers64[7 - c];
                }
            for (int32 c = 0; c < 8; ++c)
                for (int32 i = 0; i < 64; ++i)
                    buffers.setInput(0, c, i, inputSample(0, c, i));
            ASSERT_EQ(p->process(buffers.data), kResultOk);
            for (int32 c = 0; c < 8; ++c)
                for (int32 i = 0; i < 64; ++i)
                    results[shared].push_back(buffers.output(0, c, i));
        }
        EXPECT_EQ(results[0], results[1]);
        EXPECT_NE(results[1][7 * 64 + 1], 0.0); // the last channel is not silence
    }
}

// Before any set-up there is no room for copies: shared input reads as silence.
TEST(InPlaceLayout, BeforeSetupSharedInputIsSilence)
{
    PluginUnderTest p(ModuleKind::Input);
    p.activateAll();
    ProcessBuffers buffers(sv::kSample32, 64, {2}, {2});
    buffers.data.outputs[0].channelBuffers32[0] = buffers.data.inputs[0].channelBuffers32[1];
    buffers.data.outputs[0].channelBuffers32[1] = buffers.data.inputs[0].channelBuffers32[0];
    buffers.fillInputs(0.5);
    ASSERT_EQ(p->process(buffers.data), kResultOk);
    for (int32 c = 0; c < 2; ++c)
        EXPECT_EQ(buffers.output(0, c, 10), 0.0);
}

// Every one of SUMMING's 64 inputs reads the buffer that its output overwrites:
// one copy serves them all.
TEST(InPlaceLayout, OneSharedBufferReadByManyInputsIsCopiedOnce)
{
    for (int32 sampleSize : {sv::kSample32, sv::kSample64}) {
        SCOPED_TRACE(sampleSize);
        std::vector<double> results[2];
        for (bool shared : {false, true}) {
            PluginUnderTest p(ModuleKind::Summing);
            p->storeParamValue(kParamActiveCount, 1.0);
            p->storeParamValue(kParamGain, normalizedOfDb(-40.0));
            p.start(48000.0, 64, sampleSize);
            ProcessBuffers buffers(sampleSize, 64, std::vector<int32>(64, 1), {2});
            for (int32 b = 1; b < 64; ++b) {
                buffers.data.inputs[b].channelBuffers32[0] = buffers.data.inputs[0].channelBuffers32[0];
                buffers.data.inputs[b].channelBuffers64[0] = buffers.data.inputs[0].channelBuffers64[0];
            }
            if (shared) {
                buffers.data.outputs[0].channelBuffers32[0] = buffers.data.inputs[0].channelBuffers32[0];
                buffers.data.outputs[0].channelBuffers64[0] = buffers.data.inputs[0].channelBuffers64[0];
            }
            for (int32 i = 0; i < 64; ++i)
                buffers.setInput(0, 0, i, inputSample(0, 0, i));
            ASSERT_EQ(p->process(buffers.data), kResultOk);
            for (int32 c = 0; c < 2; ++c)
                for (int32 i = 0; i < 64; ++i)
                    results[shared].push_back(buffers.output(0, c, i));
        }
        EXPECT_EQ(results[0], results[1]);
        EXPECT_NE(results[1][64 + 1], 0.0);
    }
}

} // namespace
} // namespace korvalest::plugins::test
