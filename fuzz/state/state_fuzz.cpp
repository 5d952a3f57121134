// Restores hostile streams into an instance of any kind. No input may crash
// or leak; a refused restore must leave the instance's saved document and its
// clip exactly as they were; an accepted one must never turn "Play / Record"
// on (while processing it keeps its value), and must save a document that
// restores to itself.
//
// Input: byte 0 picks the kind, byte 1 the mode (bit 0: the rest is the JSON
// text and gets a correct length prefix; bit 1: restore while processing),
// the rest is the stream's bytes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "plugin_instance.h"
#include "public.sdk/source/common/memorystream.h"
#include "utility_plugin.h"

using namespace Steinberg;
using namespace korvalest::plugins;

namespace {

// The one WAV file the seeds name, so a PLAYER's load succeeds too.
constexpr const char* kSeedWav = "/tmp/korvalest-state-fuzz.wav";

void writeSeedWav()
{
    const uint8_t wav[] = {'R', 'I', 'F', 'F', 44, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                           1, 0, 1, 0, 0x80, 0xBB, 0, 0, 0, 0x77, 1, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a',
                           8, 0, 0, 0, 0, 0, 0x10, 0, 0x20, 0, 0x30, 0};
    if (std::FILE* file = std::fopen(kSeedWav, "wb")) {
        std::fwrite(wav, 1, sizeof wav, file);
        std::fclose(file);
    }
}

IPtr<MemoryStream> streamOf(const uint8_t* data, size_t size, bool frame)
{
    IPtr<MemoryStream> stream = owned(new MemoryStream());
    if (frame) {
        const auto length = static_cast<uint32_t>(size);
        uint8_t prefix[4] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                             static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
        stream->write(prefix, 4, nullptr);
    }
    if (size > 0)
        stream->write(const_cast<uint8_t*>(data), static_cast<int32>(size), nullptr);
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    return stream;
}

std::string saved(UtilityPlugin& plugin)
{
    IPtr<MemoryStream> stream = owned(new MemoryStream());
    if (plugin.getState(stream) != kResultOk)
        std::abort();
    return std::string(stream->getData(), static_cast<size_t>(stream->getSize()));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    writeSeedWav();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const auto kind = static_cast<ModuleKind>(data[0] % 8 + 1);
    const bool frame = (data[1] & 1) != 0;
    const bool whileProcessing = (data[1] & 2) != 0;

    // One instance per kind for the whole run (creating one costs more than a
    // restore); each input starts it from the same values and path.
    static UtilityPlugin* instances[8] = {};
    UtilityPlugin*& plugin = instances[data[0] % 8];
    if (plugin == nullptr) {
        plugin = new UtilityPlugin(kind);
        plugin->initialize(testhost::hostContext());
    }
    // Something other than the defaults, so a partial restore would show.
    for (uint32_t i = 0; i < kParamSlotCount; ++i)
        plugin->storeParamValue(i, static_cast<double>(i % 13) / 13.0);
    plugin->storeParamValue(kParamPlayRecord, 1.0);
    plugin->filePath = L"/start/\u00e9.wav";
    if (whileProcessing) {
        Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, 64, 48000.0};
        plugin->setupProcessing(setup);
        plugin->setProcessing(true);
    }

    const std::string before = saved(*plugin);
    AudioClip* const clip = plugin->player.publishedClip.load();
    IPtr<MemoryStream> stream = streamOf(data + 2, size - 2, frame);
    const tresult result = plugin->setState(stream);
    if (result == kResultOk) {
        if (plugin->loadParamValue(kParamPlayRecord) != (whileProcessing ? 1.0 : 0.0))
            std::abort();
        // What was restored saves a document that restores to itself.
        const std::string first = saved(*plugin);
        IPtr<MemoryStream> again = streamOf(reinterpret_cast<const uint8_t*>(first.data()) + 4, first.size() - 4, true);
        if (plugin->setState(again) != kResultOk || saved(*plugin) != first)
            std::abort();
    } else if (result == kResultFalse) {
        if (saved(*plugin) != before || plugin->player.publishedClip.load() != clip
            || plugin->loadParamValue(kParamPlayRecord) != 1.0)
            std::abort();
    } else {
        std::abort();
    }

    plugin->setProcessing(false);
    return 0;
}
