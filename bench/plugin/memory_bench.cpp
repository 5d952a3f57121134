// Resident memory per instance: 64 instances of one kind, created through its
// bundle as a host does, each initialized in its default layout, set up
// (64-bit, 512 frames, 48 kHz), active, processing and through one block.
// Every kind runs in fresh processes (what one kind freed cannot hide what
// another takes); each figure is the resident-size growth over the 64
// instances divided by 64, with one instance made beforehand so that
// once-per-module costs (the allocator's arenas, the SDK's statics) stay out.
//
//   bench_memory              every kind, five runs each: median and worst
//   bench_memory <module>     one run of one module: prints bytes per instance

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "module_loader.h"
#include "plugin_instance.h"
#include "process_buffers.h"

namespace korvalest::plugins {
namespace {

using namespace Steinberg;
namespace sv = Steinberg::Vst;

constexpr int kInstances = 64;
constexpr int kRuns = 5;
constexpr int32 kFrames = 512;
constexpr double kRate = 48000.0;

struct KindTarget {
    const char* module;
    const char* label;
    long targetKiB;
};

constexpr KindTarget kKinds[] = {
    {"KorvalestInput", "INPUT", 256},         {"KorvalestOutput", "OUTPUT", 256},
    {"KorvalestSumming", "SUMMING", 1024},    {"KorvalestBreakout", "BREAKOUT", 1024},
    {"KorvalestPlayer", "PLAYER", 512},       {"KorvalestRecorder", "RECORDER", 512},
    {"KorvalestFaderBank", "FADER BANK", 1024}, {"KorvalestDistributor", "DISTRIBUTOR", 1024},
};

long residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

std::vector<int32> defaultChannels(sv::IComponent& component, sv::BusDirection dir)
{
    std::vector<int32> channels;
    for (int32 b = 0; b < component.getBusCount(sv::kAudio, dir); ++b) {
        sv::BusInfo info{};
        component.getBusInfo(sv::kAudio, dir, b, info);
        channels.push_back(info.channelCount);
    }
    return channels;
}

// Initialized, set up, active, processing and through one block, or null.
std::unique_ptr<testhost::PluginInstance> startInstance(IPluginFactory* factory, testhost::ProcessBuffers& buffers)
{
    auto instance = std::make_unique<testhost::PluginInstance>(factory);
    sv::ProcessSetup setup{sv::kRealtime, sv::kSample64, kFrames, kRate};
    if (instance->initialize() != kResultOk || instance->processor->setupProcessing(setup) != kResultOk
        || instance->component->setActive(true) != kResultOk
        || instance->processor->setProcessing(true) != kResultOk
        || instance->processor->process(buffers.data) != kResultOk)
        return nullptr;
    return instance;
}

void stopInstance(testhost::PluginInstance& instance)
{
    instance.processor->setProcessing(false);
    instance.component->setActive(false);
    instance.terminate();
}

int measureOne(const std::string& module)
{
    auto loaded = testhost::LoadedModule::load(std::string(KORVALEST_BUNDLES) + "/" + module + ".vst3");
    IPluginFactory* factory = loaded->factory();

    // The host's buffers exist before the first reading: they are not the plug-in's.
    std::vector<int32> ins;
    std::vector<int32> outs;
    {
        testhost::PluginInstance probe(factory);
        probe.initialize();
        ins = defaultChannels(*probe.component, sv::kInput);
        outs = defaultChannels(*probe.component, sv::kOutput);
        probe.terminate();
    }
    testhost::ProcessBuffers buffers(sv::kSample64, kFrames, ins, outs);
    buffers.fillInputs(0.25);
    buffers.setContinuousTime(0);

    std::vector<std::unique_ptr<testhost::PluginInstance>> instances;
    instances.reserve(kInstances + 1);
    instances.push_back(startInstance(factory, buffers));
    const long before = residentBytes();
    for (int k = 0; k < kInstances; ++k)
        instances.push_back(startInstance(factory, buffers));
    const long after = residentBytes();
    const bool allStarted = std::all_of(instances.begin(), instances.end(), [](const auto& p) { return p != nullptr; });

    for (auto& instance : instances)
        if (instance)
            stopInstance(*instance);
    instances.clear();
    if (!allStarted) {
        std::fprintf(stderr, "%s: an instance could not be set up\n", module.c_str());
        return 1;
    }
    std::printf("%ld\n", (after - before) / kInstances);
    return 0;
}

// Runs this program on one module in a new process; -1 on failure.
long runChild(const char* self, const char* module)
{
    const std::string command = std::string("'") + self + "' " + module;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    long bytes = -1;
    if (std::fscanf(pipe, "%ld", &bytes) != 1)
        bytes = -1;
    return pclose(pipe) == 0 ? bytes : -1;
}

int measureAll()
{
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return 1;
    self[length] = '\0';

    std::printf("Resident memory per instance, %d instances per process, 64-bit, %d frames, %d runs\n", kInstances,
                kFrames, kRuns);
    std::printf("%-12s %14s %14s %12s  %s\n", "Kind", "Median KiB", "Worst KiB", "Target KiB", "");
    bool allMet = true;
    for (const KindTarget& kind : kKinds) {
        std::vector<long> runs;
        for (int r = 0; r < kRuns; ++r) {
            const long bytes = runChild(self, kind.module);
            if (bytes < 0) {
                std::fprintf(stderr, "%s: the measuring process failed\n", kind.module);
                return 1;
            }
            runs.push_back(bytes);
        }
        std::sort(runs.begin(), runs.end());
        const double median = static_cast<double>(runs[kRuns / 2]) / 1024.0;
        const double worst = static_cast<double>(runs.back()) / 1024.0;
        const bool met = worst <= static_cast<double>(kind.targetKiB);
        allMet = allMet && met;
        std::printf("%-12s %14.1f %14.1f %12ld  %s\n", kind.label, median, worst, kind.targetKiB,
                    met ? "met" : "MISSED");
    }
    return allMet ? 0 : 2;
}

} // namespace
} // namespace korvalest::plugins

int main(int argc, char** argv)
{
    try {
        return argc > 1 ? korvalest::plugins::measureOne(argv[1]) : korvalest::plugins::measureAll();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_memory: %s\n", e.what());
        return 1;
    }
}
