#pragma once
// Helpers of the per-kind signal paths: reading the host's channels by the
// rules that make missing, inactive and silence-flagged input read as zeros.

#include <cstdint>

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "public.sdk/source/vst/vstbus.h"

namespace korvalest::plugins {

template <typename Sample>
Sample** channelBuffers(const Steinberg::Vst::AudioBusBuffers& bus);

template <>
inline float** channelBuffers<float>(const Steinberg::Vst::AudioBusBuffers& bus)
{
    return bus.channelBuffers32;
}

template <>
inline double** channelBuffers<double>(const Steinberg::Vst::AudioBusBuffers& bus)
{
    return bus.channelBuffers64;
}

// One input bus as the walk reads it. `channels` is null when the whole bus
// reads as zeros: not in the block or not in the plug-in's list, inactive, or
// without buffers.
// An aggregate without default values, so that a table of them costs nothing
// until filled; `InputBusView<Sample>{}` is a bus that reads as zeros.
template <typename Sample>
struct InputBusView {
    Sample* const* channels;
    int32_t numChannels;
    uint64_t silenceFlags;

    // Channel ch from frame `start` on, or null when it reads as zeros:
    // channel not in the block, flagged silent, or no buffer.
    const Sample* channel(int32_t ch, int32_t start) const
    {
        if (channels == nullptr || ch < 0 || ch >= numChannels || ((silenceFlags >> ch) & 1u) != 0)
            return nullptr;
        const Sample* samples = channels[ch];
        return samples != nullptr ? samples + start : nullptr;
    }
};

template <typename Sample>
InputBusView<Sample> inputBusView(const Steinberg::Vst::ProcessData& data, const Steinberg::Vst::BusList& buses,
                                  int32_t j)
{
    InputBusView<Sample> view{};
    if (j < 0 || j >= data.numInputs || j >= static_cast<int32_t>(buses.size()))
        return view;
    const Steinberg::Vst::Bus* bus = buses[static_cast<size_t>(j)];
    if (bus == nullptr || !bus->isActive())
        return view;
    const Steinberg::Vst::AudioBusBuffers& buffers = data.inputs[j];
    view.channels = channelBuffers<Sample>(buffers);
    view.numChannels = buffers.numChannels;
    view.silenceFlags = buffers.silenceFlags;
    return view;
}

// Input channel ch of input bus j from frame `start` on, or null when it reads
// as zeros.
template <typename Sample>
const Sample* readableInput(const Steinberg::Vst::ProcessData& data, const Steinberg::Vst::BusList& buses,
                            int32_t j, int32_t ch, int32_t start)
{
    return inputBusView<Sample>(data, buses, j).channel(ch, start);
}

// The highest channel index of input bus j in the block, 0 when it has none.
inline int32_t lastInputChannel(const Steinberg::Vst::ProcessData& data, int32_t j)
{
    const int32_t channels = j < data.numInputs ? data.inputs[j].numChannels : 0;
    return channels > 0 ? channels - 1 : 0;
}

} // namespace korvalest::plugins
