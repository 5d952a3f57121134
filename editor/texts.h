/*
 * Holds every user-facing string as a UTF-8 char array, with non-ASCII symbols written as escaped
 * byte sequences, which keep the bytes the same whatever the source file's encoding. Status-line
 * pieces are joined by statusText, so their leading and trailing spaces and punctuation are part
 * of the finished sentences.
 */
#pragma once
// Every text the editor shows, as UTF-8.

namespace korvalest::plugins::texts {

inline constexpr char kMinus[] = "\xE2\x88\x92";       // U+2212 MINUS SIGN
inline constexpr char kPlus[] = "+";
// The two page arrows; like kMinus, each is a three-byte UTF-8 sequence.
inline constexpr char kPreviousPage[] = "\xE2\x80\xB9"; // U+2039
inline constexpr char kNextPage[] = "\xE2\x80\xBA";     // U+203A

inline constexpr char kSubtitle[] = "Independent VST3 module  /  realtime audio  /  host-controlled ports";

inline constexpr char kGainCaption[] = "Output gain";
inline constexpr char kChannelFooter[]
    = "Extra DAW buses must be enabled by the host. Inactive or disconnected inputs are silent.";
inline constexpr char kInputDescription[]
    = "Expose audio supplied by the DAW or rack input. Hardware selection belongs to the host.";
inline constexpr char kOutputDescription[]
    = "Pass audio to a host-routed output. Hardware selection belongs to the host.";
inline constexpr char kSummingDescription[]
    = "Add independent mono / stereo inputs into one output. Neutral digital addition.";
inline constexpr char kBreakoutDescription[]
    = "Separate a multichannel input into individual mono outputs. Each output carries one input lane.";
inline constexpr char kDistributorDescription[]
    = "Copy the input to independent output branches. Connect any branch to an effect.";
// These suffixes begin with a space, so whatever they follow needs no trailing space of its own.
inline constexpr char kSummingSuffix[] = " active inputs";
inline constexpr char kBreakoutSuffix[] = " enabled output lanes";
inline constexpr char kDistributorSuffix[] = " active branches";

inline constexpr char kStripHeading[] = "Independent strips: each input goes only to its own output.";
inline constexpr char kStripsSuffix[] = " strips";
inline constexpr char kStripFooter[] = "No internal summing. Connect strip outputs to SUMMING when needed.";
// Ends in a space for the same reason.
inline constexpr char kFaderPrefix[] = "FADER ";
inline constexpr char kMonoFormat[] = "MONO \xE2\x86\x92 MONO";
inline constexpr char kStereoFormat[] = "STEREO \xE2\x86\x92 STEREO";
inline constexpr char kMute[] = "Mute";
inline constexpr char kMuted[] = "MUTED";

inline constexpr char kOpenWav[] = "Open WAV\xE2\x80\xA6";
inline constexpr char kNewWavFile[] = "New WAV file\xE2\x80\xA6";
inline constexpr char kPlay[] = "Play";
inline constexpr char kRecord[] = "Record";
inline constexpr char kStop[] = "Stop";
inline constexpr char kFollow[] = "Follow DAW transport";
inline constexpr char kWaveformPlaceholder[] = "Choose a WAV file to see its waveform.";
inline constexpr char kPlayerFooter[]
    = "WAV PCM 16/24/32-bit or float32. Preloaded audio, maximum 512 MiB decoded.";
inline constexpr char kRecorderHeading[]
    = "Prepare the file first. Recording runs on the shared host sample clock.";
// Two adjacent literals joined by the compiler into one string; the space ending the first
// separates the sentences.
inline constexpr char kRecorderExplanation[]
    = "On transport stop, capture the effect tail until 0.5 seconds of silence or the maximum tail. "
      "Audio passes through unchanged.";
inline constexpr char kTailMinus[] = "Tail \xE2\x88\x92";
inline constexpr char kTailPlus[] = "Tail +";
inline constexpr char kMaximumTailPrefix[] = "Maximum tail: ";
inline constexpr char kRecorderFooter[] = "New files only: existing recordings are never intentionally overwritten.";

// Status line.
inline constexpr char kPlayerNoFile[] = "Choose a WAV file. Disk is never read in the audio callback.";
// kPlaying and kReady follow the player's file name after a " | " separator.
inline constexpr char kPlaying[] = "Playing";
inline constexpr char kReady[] = "Ready";
// Shown in place of every other recorder message once the recorder reports a failure.
inline constexpr char kRecordingFailed[] = "Recording failed; inspect output disk";
// With kDroppedInfix this reads, for example, Recording 48000 frames; dropped 0.
inline constexpr char kRecordingPrefix[] = "Recording ";
inline constexpr char kDroppedInfix[] = " frames; dropped ";
// Before the file being written, once a take has gone on past a full file.
inline constexpr char kContinuedInfix[] = " into ";
// After the frame counts or the take's name: a take stamped 0 for want of a
// project time from the host.
inline constexpr char kNoTimelineInfix[] = "; no timeline position";
// Shown when the recorder is ready but no take holding frames has been finalized.
inline constexpr char kArmed[] = "Armed and ready";
// Followed by the take's file name, then kNoTimelineInfix if that take had no timeline position,
// then kNextTakeReadySuffix when the recorder is ready again: Finalized a.wav; next take ready.
inline constexpr char kFinalizedPrefix[] = "Finalized ";
inline constexpr char kNextTakeReadySuffix[] = "; next take ready";
// The recorder's last resort: not recording, no refused destination, not ready and no finalized
// take.
inline constexpr char kRecorderNoFile[] = "Choose a NEW WAV destination before playback";

// Message boxes and refused file commands.
inline constexpr char kBoxCaption[] = "KORVALEST";
inline constexpr char kChooseWavFirst[] = "Choose a WAV file first.";
inline constexpr char kChooseDestinationFirst[]
    = "Choose a new WAV destination first. The recorder prepares it before recording starts.";
inline constexpr char kStopBeforeNewDestination[] = "Stop recording before choosing a new destination.";
inline constexpr char kRecorderCaption[] = "KORVALEST RECORDER";
inline constexpr char kStopPlaybackFirst[]
    = "Stop file playback before replacing WAV; the DAW audio engine can stay running";
inline constexpr char kStopRecordingFirst[] = "Stop recording first";
inline constexpr char kNoFileInterface[] = "Module has no file interface";

} // namespace korvalest::plugins::texts
