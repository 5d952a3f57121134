#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audiofile/take_header.h"

namespace korvalest::plugins {

// Records input into a new 32-bit float WAV file: the audio thread copies
// frames into a lock-free ring, a writer thread drains it to disk.
struct FileRecorder {
    static constexpr uint64_t kRingSamples = 1048576;
    static constexpr uint64_t kRingMask = kRingSamples - 1;
    static constexpr uint64_t kNoPosition = ~uint64_t{0};
    // The host gave no project time for a captured stretch.
    static constexpr int64_t kNoProjectTime = INT64_MIN;
    // Keeps the RIFF size of a take file within 32 bits.
    static constexpr uint64_t kMaxDataBytes = kTakeMaxDataBytes;

    // Null until the first prepareDestination, then kept (all 0.0 when made).
    std::unique_ptr<float[]> ring;
    std::thread writerThread;
    std::atomic<uint64_t> readIndex{0};
    std::atomic<uint64_t> writeIndex{0};
    std::atomic<uint64_t> framesWritten{0};
    std::atomic<uint64_t> droppedFrames{0};
    std::atomic<uint64_t> armPosition{0};
    std::atomic<uint64_t> tailStart{kNoPosition};
    std::atomic<bool> ready{false};
    std::atomic<bool> recording{false};
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> finished{true};
    std::atomic<bool> failed{false};
    std::atomic<bool> inCapture{false};
    std::atomic<bool> fileCreated{false};
    // The chain of takes ends: the writer finalizes its file and prepares no
    // next take (close and the destructor).
    std::atomic<bool> closeRequested{false};
    // Counts the take files the writers have created; the owner follows the
    // current take's name when it changes.
    std::atomic<uint32_t> takeSerial{0};
    // Atomic because requestStop reads them on the audio thread while a
    // prepareDestination on another thread may be setting them.
    std::atomic<uint32_t> channels{0};
    std::atomic<uint32_t> sampleRate{0};
    uint64_t silentRun = 0;
    std::atomic<uint64_t> silenceFrames{24000};
    std::atomic<uint64_t> maxTailFrames{1440000};
    std::atomic<float> silenceThreshold{0.0001f};
    // Where the take lies on the host's timeline, handed from the audio
    // thread to the writer before the take's first frame is published:
    // timeReference is the project position of the take's first frame, and
    // it holds for the first timelineFrames frames (kNoPosition: all so far;
    // 0: the host gave no valid position). A jump of the project time or a
    // dropped frame ends that stretch.
    std::atomic<uint64_t> timeReference{0};
    std::atomic<uint64_t> timelineFrames{0};
    // A file of the running (or last) take is stamped 0 for want of a
    // timeline position; the status line says so.
    std::atomic<bool> untimed{false};
    // Largest data chunk one file of a take may reach; lowered only by tests.
    uint64_t dataByteLimit = kMaxDataBytes;
    // Raised only by tests: a slow file system, in the creation of a take's next file.
    uint32_t nextFileDelayMs = 0;
    // Whether the writer, after finalizing a take, prepares the next one
    // (nextFreeTakeName of the last) so that every start records a new file.
    // Set by the owner before the first prepareDestination.
    bool chainTakes = false;
    // Files of the takes since the last prepareDestination: a take that
    // reaches the size limit goes on in a new file. The writer appends (its
    // thread only); currentFile points at the file being written, for the
    // status line, and stays valid until the next prepareDestination.
    std::vector<std::unique_ptr<std::wstring>> takeFiles;
    std::atomic<const std::wstring*> currentFile{nullptr};
    std::atomic<uint32_t> filesInTake{0};
    // Who claims a take first: an arm (audio thread) or a withdrawal (a
    // restore naming another destination). Closed between takes.
    enum : uint32_t { kTakeClosed, kTakeOpen, kTakeArmed, kTakeWithdrawn };
    std::atomic<uint32_t> takeGate{kTakeClosed};

    FileRecorder();
    ~FileRecorder();
    FileRecorder(const FileRecorder&) = delete;
    FileRecorder& operator=(const FileRecorder&) = delete;

    // User-interface thread; blocks until the file exists or fails. Makes the
    // ring on first use (std::bad_alloc leaves the recorder as it was).
    void prepareDestination(const std::wstring& path, uint32_t channels, uint32_t sampleRate);
    // Any thread; ends the recording at once.
    void stop();
    // User-interface thread; finalizes and joins the writer.
    void close();

    // Audio thread.
    void arm(uint64_t hostPosition);
    void requestStop(uint64_t hostPosition, double tailSilenceSeconds, double maxTailSeconds, double thresholdDb);
    // waitForRoom: offline processing, where the caller may wait for the
    // writer to make room in a full ring instead of dropping frames.
    // projectTime: the host's project position of the first frame while its
    // transport plays, else kNoProjectTime.
    void capture(const float* const* inputs, uint32_t channelCount, uint32_t frames, uint64_t hostPosition,
                 bool waitForRoom = false, int64_t projectTime = kNoProjectTime);

    // Names of the chain, for the owner's threads (never the audio thread):
    // the take file prepared or being written, and the last take finalized
    // with at least one frame (empty until then; a new destination clears it).
    std::wstring currentTake() const;
    std::wstring lastFinalizedTake() const;
    // While a take records, sends the chain's next take to
    // nextFreeTakeName(path) instead of counting on; the running take is not
    // touched. False, and nothing queued, when no take records.
    bool redirectNextTake(const std::wstring& path);
    // Owner's thread: makes the prepared take unarmable so that it can be
    // closed. False when an arm has already claimed it (a roll began): that
    // take runs, and redirectNextTake sends the next one elsewhere.
    bool withdrawPreparedTake();
    // While a take records: the chain ends with it, no next take is
    // prepared. False, and nothing changed, when no take records.
    bool endChainAfterTake();

    // Writer thread body.
    void writerLoop(const std::wstring& path);

private:
    // One take file: creates it, drains the ring into it until the take ends
    // or the chain closes, finalizes it. False if the file could not be made.
    bool writeTake(const std::wstring& path);
    // Between two takes: the next take's name and fresh per-take state.
    bool startNextTake(std::wstring& path);

    // Guards the three names; shared by the writer and the owner's control
    // thread only, each holding it for a string copy.
    mutable std::mutex namesMutex;
    std::wstring currentTakeName;
    std::wstring lastTakeName;
    std::wstring nextTakeRequest;
    bool chainEndRequest = false;
    // Audio thread: the ring index of the take's first sample.
    uint64_t takeFirstSample = 0;
    // Audio thread, at the first frame of a capture call that records.
    void noteTimeline(uint64_t w, uint32_t ch, int64_t projectTime);
    // Makes path the file being written, as the first of a take.
    void beginTakeFiles(const std::wstring& path);
    // Writer: the take is over; no redirect or arm counts for it any more.
    void endTake();
};

} // namespace korvalest::plugins
