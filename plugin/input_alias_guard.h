#pragma once
// Hosts may process in place: an output channel can share its buffer with an
// input channel. Outputs are written bus by bus, so a later output (a further
// DISTRIBUTOR branch, SUMMING's repeated mono channel) could read input that an
// earlier write has replaced. When a block shares buffers, each shared buffer
// is copied once first and the walk reads the copies.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pluginterfaces/vst/ivstaudioprocessor.h"

namespace korvalest::plugins {

class InputAliasGuard {
public:
    static constexpr size_t kMaxBuses = 64;
    static constexpr size_t kMaxChannels = 64;
    // More than any accepted layout shares (FADER BANK's 128 channels).
    static constexpr size_t kMaxCopiedChannels = 254;

    // What one set-up needs, all made on the set-up thread and zero-filled so
    // that every page is resident before the audio thread writes it:
    // - the copies: `channels` channels of maxBlockSize frames of the set-up's
    //   sample size. A block shares no more distinct buffers than it has input
    //   channels, nor than it has output channels, so the smaller of the
    //   layout's two totals is enough; shared channels beyond it read as silence.
    // - the tables for the input buses the walk reads (the kind's own, up to
    //   64 channels each): sorted input pointers, their copy slots, and the
    //   shadow buses' channel pointers.
    // - the buffers of the last block that shared none (its input pointers as
    //   gathered and the layout's output pointers): a block with the same
    //   buffers, as hosts mostly send, shares none either.
    struct Bank {
        std::vector<std::byte> copies;
        std::vector<const void*> inputPointers;
        std::vector<uint8_t> slots;
        std::vector<std::byte> shadowPointers; // float* or double*, as the block has
        std::vector<const void*> unsharedInputs;
        std::vector<const void*> unsharedOutputs;
        size_t unsharedInputCount = 0;
        size_t unsharedOutputCount = 0;
        bool unsharedKnown = false;
        size_t framesPerChannel = 0;
        size_t inputBuses = 0;
    };

    // Set-up thread. Throws std::bad_alloc; nothing changes until adopt.
    static Bank makeBank(int32_t maxBlockSize, int32_t symbolicSampleSize, size_t inputBuses, size_t channels,
                         size_t outputChannels);
    void adopt(Bank&& prepared) noexcept;
    // A bank has been adopted (the instance was set up).
    bool prepared() const { return bank.framesPerChannel != 0; }

    // Audio thread, after the block's checks passed: the input buses the walk
    // should read (the host's own when nothing is shared). Never allocates.
    Steinberg::Vst::AudioBusBuffers* protect(const Steinberg::Vst::ProcessData& data);

private:
    template <typename Sample>
    Steinberg::Vst::AudioBusBuffers* protectAs(const Steinberg::Vst::ProcessData& data);
    template <typename Sample>
    bool sameBuffersAsUnshared(const Steinberg::Vst::ProcessData& data, size_t inputs) const;
    template <typename Sample>
    void rememberUnshared(const Steinberg::Vst::ProcessData& data, size_t inputs);
    template <typename Sample>
    Steinberg::Vst::AudioBusBuffers* silenceShared(const Steinberg::Vst::ProcessData& data);

    Bank bank;
    std::array<Steinberg::Vst::AudioBusBuffers, kMaxBuses> shadowBuses{};
};

} // namespace korvalest::plugins
