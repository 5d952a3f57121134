#pragma once
// The one plug-in class: component, processor and controller of every kind.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "change_list.h"
#include "audiofile/file_player.h"
#include "audiofile/file_recorder.h"
#include "audiofile/native_path.h"
#include "gain.h"
#include "input_alias_guard.h"
#include "level_meters.h"
#include "module_kind.h"
#include "parameters.h"
#include "restored_values.h"
#include "sample_kernels.h"
#include "single_component_effect.h"

namespace korvalest::plugins {

class UtilityPlugin : public SingleComponentEffect {
public:
    explicit UtilityPlugin(ModuleKind kind);
    ~UtilityPlugin() override;

    // IPluginBase
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;

    // IComponent and IEditController: the saved state (one override serves both)
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) override;

    // IEditController
    Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) override;
    Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID id,
                                                     Steinberg::Vst::ParamValue value) override;
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;

    // IComponent: deactivation brings the engines to rest; activation of a
    // RECORDER prepares its destination or the next take.
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) override;

    // IAudioProcessor: buses and set-up
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                     Steinberg::int32 numIns,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 numOuts) override;
    Steinberg::tresult PLUGIN_API getBusArrangement(Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                                                    Steinberg::Vst::SpeakerArrangement& arr) override;
    Steinberg::tresult PLUGIN_API canProcessSampleSize(Steinberg::int32 symbolicSampleSize) override;
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool state) override;

    // IAudioProcessor: the audio thread's entry point
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;

    // Value store: ignores identifiers of 512 and above and non-finite values,
    // clamps into [0, 1].
    void storeParamValue(uint32_t id, double value);
    double loadParamValue(uint32_t id) const { return id < kParamSlotCount ? paramValues[id].load() : 0.0; }

    // One complete edit gesture from the editor.
    void editParameter(uint32_t id, double value);
    // A gesture over several changes (a drag): begin, any number of
    // changes, end.
    void beginGesture(uint32_t id);
    void changeInGesture(uint32_t id, double value);
    void endGesture(uint32_t id);

    // Control thread: filePath of a RECORDER follows the take its writer
    // prepared since (each roll records into a new file).
    void followRecorderTake();

    const ModuleKind kind;
    ParamValueStore paramValues;
    std::atomic<bool> active{false};
    std::atomic<bool> processing{false};
    bool transportWasRunning = false;
    uint64_t samplePosition = 0; // running sample position: the time base of every engine position
    // The two file engines every instance owns, whatever its kind, and the one
    // file path (the PLAYER's loaded file, the RECORDER's destination).
    FilePlayer player;
    FileRecorder recorder;
    std::wstring filePath;
    // The PLAYER's clip as last read from a file: a restore naming the same
    // file, unchanged, does not read it again.
    std::wstring loadedClipPath;
    FileStamp loadedClipStamp;
    // The name the RECORDER's current chain of takes was chosen or restored
    // as, and the recorder's takeSerial that filePath follows.
    std::wstring destinationChoice;
    uint32_t seenTakeSerial = 0;
    // Why the last destination offered to a RECORDER (by a restore or the
    // editor) was refused, for the status line; cleared by one accepted and
    // by the next take.
    std::string destinationRefusal;

    // Scratch bank: 64 channels of maxBlockSize frames; both pointer tables
    // point at the channel starts (null until the first setupProcessing).
    std::vector<float> scratchSamples;
    std::array<float*, kStripCount> renderChannels{};
    std::array<const float*, kStripCount> captureChannels{};
    double sampleRate = 48000.0;
    int32_t maxBlockSize = 512;

    // Peaks for the editor's meters, raised by the audio thread.
    LevelMeters meters;
    // Set only by the process benchmark, to measure metering against none.
    bool meteringOff = false;
    // The PLAYER's playhead for the editor: frames of the clip played since
    // its start, at the host's rate (0 while it waits for a start), and
    // whether it has played to the end since.
    std::atomic<uint64_t> playheadFrames{0};
    std::atomic<bool> playerEnded{false};

    // The sample loops of the output pass and the capture: the fastest set
    // this processor runs, chosen when the instance is made and at each
    // set-up, never on the audio thread.
    const Kernels* kernels = &kernelsOf(bestKernelSet());

    // Gain smoothing: strip states (FADER BANK strip b is output bus b) and the
    // "Gain" state; not primed means the next sub-block starts at the targets.
    std::array<double, kStripCount> stripGainState{};
    double masterGainState = 1.0;
    bool gainStatePrimed = false;

private:
    void createBuses();

    // One stretch of a block between two change offsets: gains, the file
    // engines' step, then the output pass.
    template <typename Sample>
    void processSubBlock(Steinberg::Vst::ProcessData& data, int32_t start, int32_t length);

    // Transport edges, the PLAYER's sync messages and render into the scratch
    // bank, the RECORDER's capture from it. Runs between the gain step and the
    // output pass.
    template <typename Sample>
    void runTransportAndEngines(Steinberg::Vst::ProcessData& data, int32_t start, int32_t length);
    bool transportRuns(const Steinberg::Vst::ProcessData& data, int32_t start) const;

    // A received sync message, at the running position of its frame.
    void syncStart(uint64_t position);
    void syncStop(uint64_t position);

    // setProcessing(false): stops playback and a running recording.
    void stopFileEngines();

    void applyChange(const ParamChange& change);

    // Control thread: the RECORDER's next take goes to chosen (or the next
    // free name counting up from it), prepared now; filePath names it.
    void prepareTakeChain(const std::wstring& chosen);
    // setState's part for the file engines; only the PLAYER's load may throw,
    // before anything has changed.
    void restoreFile(const std::wstring& path);
    void restoreRecorderDestination(const std::wstring& path);

    // The frame of this block at which a transport that starts in a pre-roll
    // (negative project time) reaches project time 0, or -1.
    int32_t preRollEnd(const Steinberg::Vst::ProcessData& data) const;

    // Values of a restore while processing, taken at the next block's start.
    RestoredValues restoredValues;
    // Whether the host's transport ran (past any pre-roll) at the end of the
    // last sub-block, followed or not: a restore that switches transport
    // following on takes the running state from it. Audio thread only.
    bool hostTransportRan = false;
    ChangeList changeList; // audio thread only
    InputAliasGuard inputAliasGuard;
    MemoizedGain masterGainLaw;
    std::array<MemoizedGain, kStripCount> stripGainLaw{};
    double smoothingRate = 0.0; // sampleRate that smoothingStepValue was computed for
    double smoothingStepValue = 0.0;
    // Ramps of the moving gains for one chunk: 64 strips, then the master.
    std::array<double, (kStripCount + 1) * kRampChunkFrames> rampTable{};
};

} // namespace korvalest::plugins
