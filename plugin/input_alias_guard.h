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
    static constexpr size_t kMaxCopiedChannels = 255;

    // Copies of up to `channels` channels of maxBlockSize frames of the set-up's
    // sample size. A block shares no more distinct buffers than it has input
    // channels, nor than it has output channels, so the smaller of the
    // layout's two totals is enough; shared channels beyond the bank read as
    // silence. Zero-filled, so every page is resident before the audio thread
    // copies into it.
    struct Bank {
        std::vector<std::byte> bytes;
        size_t framesPerChannel = 0;
    };

    // Set-up thread. Throws std::bad_alloc; nothing changes until adopt.
    static Bank makeBank(int32_t maxBlockSize, int32_t symbolicSampleSize, size_t channels);
    void adopt(Bank&& prepared) noexcept;
    // A bank has been adopted (the instance was set up).
    bool prepared() const { return bank.framesPerChannel != 0; }
    size_t bankBytes() const { return bank.bytes.size(); }

    // Audio thread, after the block's checks passed: the input buses the walk
    // should read (the host's own when nothing is shared). Never allocates.
    Steinberg::Vst::AudioBusBuffers* protect(const Steinberg::Vst::ProcessData& data);

private:
    template <typename Sample>
    Steinberg::Vst::AudioBusBuffers* protectAs(const Steinberg::Vst::ProcessData& data);

    template <typename Sample>
    Sample** shadowTable(size_t bus);

    static constexpr uint8_t kNotCopied = 0xFF;

    Bank bank;
    std::array<const void*, kMaxBuses * kMaxChannels> outputPointers{}; // sorted, per block
    // For each sorted output pointer, the bank channel holding its copy this block.
    std::array<uint8_t, kMaxBuses * kMaxChannels> copySlot{};
    std::array<Steinberg::Vst::AudioBusBuffers, kMaxBuses> shadowBuses{};
    // The shadow buses' channel pointer tables, of whichever sample size the
    // block has: one store for both keeps the instance small.
    alignas(void*) std::array<std::byte, kMaxBuses * kMaxChannels * sizeof(void*)> shadowPointers{};
};

} // namespace korvalest::plugins
