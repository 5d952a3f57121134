/*
 * Decides, for each audio block, which input buffers the processing walk may read when a host lets
 * output channels share memory with input channels. protect sends an instance that has not been
 * set up to silenceShared, which returns shadow buses with no channel pointers whenever sharing is
 * found or cannot be ruled out cheaply. A set-up instance goes to protectAs, which gathers and
 * sorts the input pointers, marks those an output also uses, copies each such buffer once into the
 * bank, and returns shadow buses whose tables point at the copies. A block whose pointers match
 * the last unshared block is handed back after one comparison pass. makeBank runs on the set-up
 * thread and adopt swaps its result in, so the audio path never allocates.
 */
#include "input_alias_guard.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "signal_paths.h"

namespace korvalest::plugins {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// shadowPointers is sized in void*-widths and reinterpreted as float* or double* tables, and
// inputPointers holds both kinds as const void*, so both pointer types must be exactly that wide.
static_assert(sizeof(float*) == sizeof(void*) && sizeof(double*) == sizeof(void*));

// Slot values: a copy's bank channel, or one of these.
constexpr uint8_t kNotShared = 0xFF;
// Copy indices run from 0 to 253 because kMaxCopiedChannels is 254, so a slot holding a copy never
// equals either marker.
constexpr uint8_t kSharedNotCopied = 0xFE;

size_t channelTotal(const AudioBusBuffers* buses, int32 count)
{
    size_t total = 0;
    for (int32 b = 0; b < count; ++b)
        total += static_cast<size_t>(std::max(buses[b].numChannels, 0));
    return total;
}

// Without the set-up's tables, pairs are compared one by one; a block too
// large for that within a few microseconds counts as sharing.
template <typename Sample>
bool anyInputSharesAnOutput(const ProcessData& data)
{
    // 64 input channels against 64 output channels is exactly 4096 pairs and is still compared;
    // one more channel on either side is taken as sharing.
    constexpr size_t kMaxPairs = 4096;
    if (channelTotal(data.inputs, data.numInputs) * channelTotal(data.outputs, data.numOutputs) > kMaxPairs)
        return true;
    for (int32 j = 0; j < data.numInputs; ++j) {
        Sample** in = channelBuffers<Sample>(data.inputs[j]);
        for (int32 ch = 0; in != nullptr && ch < data.inputs[j].numChannels; ++ch)
            for (int32 b = 0; in[ch] != nullptr && b < data.numOutputs; ++b) {
                Sample** out = channelBuffers<Sample>(data.outputs[b]);
                for (int32 c = 0; out != nullptr && c < data.outputs[b].numChannels; ++c)
                    if (out[c] == in[ch])
                        return true;
            }
    }
    return false;
}

} // namespace

InputAliasGuard::Bank InputAliasGuard::makeBank(int32_t maxBlockSize, int32_t symbolicSampleSize, size_t inputBuses,
                                                size_t channels, size_t outputChannels)
{
    const size_t frames = static_cast<size_t>(maxBlockSize);
    const size_t sampleBytes = symbolicSampleSize == kSample64 ? sizeof(double) : sizeof(float);
    const size_t buses = std::min(inputBuses, kMaxBuses);
    const size_t room = buses * kMaxChannels;
    Bank made;
    // For example, 1024 frames of float with 4 sharable channels gives 4 * 1024 * 4 = 16384 bytes;
    // channel counts above 254 are capped.
    made.copies.resize(std::min(channels, kMaxCopiedChannels) * frames * sampleBytes);
    made.inputPointers.resize(room);
    made.slots.resize(room);
    made.shadowPointers.resize(room * sizeof(void*));
    made.unsharedInputs.resize(room);
    if (buses != 0) // without inputs nothing is shared, and nothing is made
        made.unsharedOutputs.resize(std::min(outputChannels, kMaxBuses * kMaxChannels));
    made.framesPerChannel = frames;
    made.inputBuses = buses;
    return made;
}

void InputAliasGuard::adopt(Bank&& prepared) noexcept
{
    // The previous bank ends up in the caller's object and is freed when that object goes, not
    // inside this noexcept call.
    std::swap(bank, prepared);
}

AudioBusBuffers* InputAliasGuard::protect(const ProcessData& data)
{
    if (data.numInputs == 0 || data.numOutputs == 0 || data.numSamples <= 0)
        return data.inputs;
    // Without a bank there is nowhere to copy to, so shared inputs read as silence instead.
    if (!prepared())
        return data.symbolicSampleSize == kSample64 ? silenceShared<double>(data) : silenceShared<float>(data);
    return data.symbolicSampleSize == kSample64 ? protectAs<double>(data) : protectAs<float>(data);
}

// Before any set-up there is no room for copies: a block that shares buffers
// (or is too large to tell cheaply) reads all its inputs as silence, never
// stale input.
template <typename Sample>
AudioBusBuffers* InputAliasGuard::silenceShared(const ProcessData& data)
{
    if (!anyInputSharesAnOutput<Sample>(data))
        return data.inputs;
    for (int32 j = 0; j < data.numInputs; ++j) {
        AudioBusBuffers& shadow = shadowBuses[static_cast<size_t>(j)];
        shadow = data.inputs[j];
        shadow.channelBuffers32 = nullptr;
        shadow.channelBuffers64 = nullptr;
    }
    return shadowBuses.data();
}

template <typename Sample>
AudioBusBuffers* InputAliasGuard::protectAs(const ProcessData& data)
{
    // Only the kind's own input buses are ever read; the others pass as they are.
    const size_t buses = std::min(static_cast<size_t>(data.numInputs), bank.inputBuses);
    size_t inputs = 0;
    for (size_t j = 0; j < buses; ++j) {
        Sample** channels = channelBuffers<Sample>(data.inputs[j]);
        for (int32 ch = 0; channels != nullptr && ch < data.inputs[j].numChannels; ++ch)
            if (channels[ch] != nullptr)
                bank.inputPointers[inputs++] = channels[ch];
    }
    // Checked before sorting, while inputPointers is still in gathered order, so it can be
    // compared entry by entry with the remembered order.
    if (sameBuffersAsUnshared<Sample>(data, inputs))
        return data.inputs;
    const auto first = bank.inputPointers.begin();
    const auto last = first + static_cast<std::ptrdiff_t>(inputs);
    std::copy(first, last, bank.unsharedInputs.begin()); // as gathered, before sorting
    // Sorting lets positionOf binary-search. Duplicate pointers end up adjacent, and lower_bound
    // finds the first of them, so each distinct buffer has one slot.
    std::sort(first, last);
    // Where a buffer stands among the inputs (its first entry); `inputs` when no input has it.
    auto positionOf = [&](const Sample* p) {
        if (p == nullptr)
            return inputs;
        const auto at = std::lower_bound(first, last, static_cast<const void*>(p));
        return at != last && *at == p ? static_cast<size_t>(at - first) : inputs;
    };

    std::fill_n(bank.slots.begin(), inputs, kNotShared);
    bool anyShared = false;
    for (int32 b = 0; b < data.numOutputs; ++b) {
        Sample** channels = channelBuffers<Sample>(data.outputs[b]);
        for (int32 c = 0; channels != nullptr && c < data.outputs[b].numChannels; ++c)
            if (const size_t at = positionOf(channels[c]); at != inputs) {
                // Only the first sorted entry of a buffer is marked, so every input channel
                // holding that buffer later finds the same slot.
                bank.slots[at] = kSharedNotCopied;
                anyShared = true;
            }
    }
    if (!anyShared) {
        rememberUnshared<Sample>(data, inputs);
        return data.inputs;
    }
    // The remembered inputs were just overwritten with this block's pointers, so the old record
    // can no longer be trusted.
    bank.unsharedKnown = false;

    const size_t stride = bank.framesPerChannel;
    // The room is derived from the byte size, so a bank made for float samples holds half as many
    // double channels, still capped at 254.
    const size_t room = std::min(bank.copies.size() / (stride * sizeof(Sample)), kMaxCopiedChannels);
    // A block longer than the copy stride gets no copies; its shared channels read as silence
    // rather than overrunning the next copy.
    const bool fits = static_cast<size_t>(data.numSamples) <= stride;
    auto* copies = reinterpret_cast<Sample*>(bank.copies.data());
    auto* tables = reinterpret_cast<Sample**>(bank.shadowPointers.data());
    size_t copied = 0;
    for (int32 j = 0; j < data.numInputs; ++j) {
        AudioBusBuffers& shadow = shadowBuses[static_cast<size_t>(j)];
        shadow = data.inputs[j];
        Sample** channels = channelBuffers<Sample>(data.inputs[j]);
        // Buses past the kind's own keep the host's pointers, as does a bus without a channel
        // array.
        if (channels == nullptr || static_cast<size_t>(j) >= buses)
            continue;
        Sample** table = tables + static_cast<size_t>(j) * kMaxChannels;
        for (int32 ch = 0; ch < data.inputs[j].numChannels; ++ch) {
            Sample* source = channels[ch];
            const size_t at = positionOf(source);
            const uint8_t slot = at == inputs ? kNotShared : bank.slots[at];
            if (slot == kNotShared) {
                table[ch] = source;
            } else if (slot != kSharedNotCopied) {
                table[ch] = copies + slot * stride; // a buffer that an earlier input channel also has
            } else if (copied < room && fits) {
                Sample* copy = copies + copied * stride;
                std::memcpy(copy, source, static_cast<size_t>(data.numSamples) * sizeof(Sample));
                // The slot now holds the copy index, so a later input channel with the same buffer
                // takes the branch that reuses this copy.
                bank.slots[at] = static_cast<uint8_t>(copied++);
                table[ch] = copy;
            } else {
                table[ch] = nullptr; // beyond the layout's bank: silence, never stale input
            }
        }
        // Only the table for the block's sample size is replaced; the other pointer stays as the
        // host gave it.
        if constexpr (sizeof(Sample) == sizeof(double))
            shadow.channelBuffers64 = table;
        else
            shadow.channelBuffers32 = table;
    }
    return shadowBuses.data();
}

template <typename Sample>
bool InputAliasGuard::sameBuffersAsUnshared(const ProcessData& data, size_t inputs) const
{
    if (!bank.unsharedKnown || inputs != bank.unsharedInputCount
        || !std::equal(bank.inputPointers.begin(), bank.inputPointers.begin() + static_cast<std::ptrdiff_t>(inputs),
                       bank.unsharedInputs.begin()))
        return false;
    size_t n = 0;
    for (int32 b = 0; b < data.numOutputs; ++b) {
        Sample** channels = channelBuffers<Sample>(data.outputs[b]);
        for (int32 c = 0; channels != nullptr && c < data.outputs[b].numChannels; ++c, ++n)
            if (n >= bank.unsharedOutputCount || bank.unsharedOutputs[n] != channels[c])
                return false;
    }
    // The output count must match too, so a block that adds output channels after the remembered
    // ones is not taken as unchanged.
    return n == bank.unsharedOutputCount;
}

// Keeps the block's buffers (the inputs already copied, as gathered) when the
// bank holds all its output pointers; else no block is taken as known.
template <typename Sample>
void InputAliasGuard::rememberUnshared(const ProcessData& data, size_t inputs)
{
    bank.unsharedKnown = false;
    size_t n = 0;
    for (int32 b = 0; b < data.numOutputs; ++b) {
        Sample** channels = channelBuffers<Sample>(data.outputs[b]);
        for (int32 c = 0; channels != nullptr && c < data.outputs[b].numChannels; ++c, ++n) {
            // A layout with more output channels than the bank holds is never remembered, so each
            // of its blocks takes the full check.
            if (n >= bank.unsharedOutputs.size())
                return;
            bank.unsharedOutputs[n] = channels[c];
        }
    }
    bank.unsharedOutputCount = n;
    bank.unsharedInputCount = inputs;
    bank.unsharedKnown = true;
}

} // namespace korvalest::plugins
