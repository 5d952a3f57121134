#include "input_alias_guard.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "signal_paths.h"

namespace korvalest::plugins {

using namespace Steinberg;
using namespace Steinberg::Vst;

static_assert(sizeof(float*) == sizeof(void*) && sizeof(double*) == sizeof(void*));

InputAliasGuard::Bank InputAliasGuard::makeBank(int32_t maxBlockSize, int32_t symbolicSampleSize, size_t channels)
{
    const size_t frames = static_cast<size_t>(maxBlockSize);
    const size_t sampleBytes = symbolicSampleSize == kSample64 ? sizeof(double) : sizeof(float);
    Bank made;
    made.bytes.resize(std::min(channels, kMaxCopiedChannels) * frames * sampleBytes);
    made.framesPerChannel = frames;
    return made;
}

void InputAliasGuard::adopt(Bank&& prepared) noexcept
{
    std::swap(bank, prepared);
}

template <typename Sample>
Sample** InputAliasGuard::shadowTable(size_t bus)
{
    return reinterpret_cast<Sample**>(shadowPointers.data()) + bus * kMaxChannels;
}

AudioBusBuffers* InputAliasGuard::protect(const ProcessData& data)
{
    if (data.numInputs == 0 || data.numOutputs == 0 || data.numSamples <= 0)
        return data.inputs;
    return data.symbolicSampleSize == kSample64 ? protectAs<double>(data) : protectAs<float>(data);
}

template <typename Sample>
AudioBusBuffers* InputAliasGuard::protectAs(const ProcessData& data)
{
    size_t outputs = 0;
    for (int32 b = 0; b < data.numOutputs; ++b) {
        Sample** channels = channelBuffers<Sample>(data.outputs[b]);
        if (channels == nullptr)
            continue;
        for (int32 c = 0; c < data.outputs[b].numChannels; ++c)
            if (channels[c] != nullptr)
                outputPointers[outputs++] = channels[c];
    }
    const auto first = outputPointers.begin();
    const auto last = first + static_cast<std::ptrdiff_t>(outputs);
    std::sort(first, last);
    // Where an input buffer stands among the outputs; `outputs` when it is no output's.
    auto positionOf = [&](const Sample* p) {
        if (p == nullptr)
            return outputs;
        const auto at = std::lower_bound(first, last, static_cast<const void*>(p));
        return at != last && *at == p ? static_cast<size_t>(at - first) : outputs;
    };

    bool anyShared = false;
    for (int32 j = 0; j < data.numInputs && !anyShared; ++j)
        if (Sample** channels = channelBuffers<Sample>(data.inputs[j]))
            for (int32 ch = 0; ch < data.inputs[j].numChannels && !anyShared; ++ch)
                anyShared = positionOf(channels[ch]) != outputs;
    if (!anyShared)
        return data.inputs;

    std::fill_n(copySlot.begin(), outputs, kNotCopied);
    const size_t stride = bank.framesPerChannel;
    const size_t room = stride == 0 ? 0 : std::min(bank.bytes.size() / (stride * sizeof(Sample)), kMaxCopiedChannels);
    const bool fits = static_cast<size_t>(data.numSamples) <= stride;
    auto* copies = reinterpret_cast<Sample*>(bank.bytes.data());
    size_t copied = 0;
    for (int32 j = 0; j < data.numInputs; ++j) {
        AudioBusBuffers& shadow = shadowBuses[static_cast<size_t>(j)];
        shadow = data.inputs[j];
        Sample** channels = channelBuffers<Sample>(data.inputs[j]);
        if (channels == nullptr)
            continue;
        Sample** table = shadowTable<Sample>(static_cast<size_t>(j));
        for (int32 ch = 0; ch < data.inputs[j].numChannels; ++ch) {
            Sample* source = channels[ch];
            const size_t at = positionOf(source);
            if (at == outputs) {
                table[ch] = source;
            } else if (copySlot[at] != kNotCopied) {
                table[ch] = copies + copySlot[at] * stride; // the same buffer read twice
            } else if (copied < room && fits) {
                Sample* copy = copies + copied * stride;
                std::memcpy(copy, source, static_cast<size_t>(data.numSamples) * sizeof(Sample));
                copySlot[at] = static_cast<uint8_t>(copied++);
                table[ch] = copy;
            } else {
                table[ch] = nullptr; // beyond the layout's bank: silence, never stale input
            }
        }
        if constexpr (sizeof(Sample) == sizeof(double))
            shadow.channelBuffers64 = table;
        else
            shadow.channelBuffers32 = table;
    }
    return shadowBuses.data();
}

} // namespace korvalest::plugins
