#include "audiofile/file_recorder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include "audiofile/native_path.h"
#include "audiofile/take_destination.h"
#include "audiofile/take_names.h"

namespace korvalest::plugins {
namespace {

// NaN counts as the lowest setting, so a broken value cannot make a tail endless.
double clampSetting(double value, double low, double high) { return std::isnan(value) ? low : std::clamp(value, low, high); }

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// What a take file's bext chunk says it is: the take, named after its first
// file, and which part of it when the take goes on past a full file.
std::string takeDescription(const std::wstring& firstPath, uint32_t part) {
    const std::u8string name = nativePath(firstPath).filename().u8string();
    std::string text = "Take " + std::string(name.begin(), name.end());
    if (part != 0) text += ", part " + std::to_string(part);
    return text;
}

// The next file of a take, made ahead of the size limit on a thread of its
// own: however slow the file system, the writer goes on draining the ring.
struct NextFile {
    std::thread thread;
    std::FILE* file = nullptr;
    std::wstring name;
    FileIdentity id;

    // The next free take name beside the take's first file, as for every new take.
    void create(const std::wstring& firstPath, uint32_t ch, uint32_t rate, const BroadcastInfo& info,
                uint32_t delayMs) {
        std::FILE* made = nullptr;
        try {
            if (delayMs != 0) sleepMs(static_cast<int>(delayMs));
            std::wstring candidate = nextFreeTakeName(firstPath);
            made = createTakeFile(candidate);
            if (made == nullptr) return;
            if (!writeTakeHeader(made, ch, rate, 0, info)) {
                std::fclose(made);
                return;
            }
            id = fileIdentity(made);
            name = std::move(candidate);
            file = made;
        } catch (...) {
            // A failed existence query or allocation: no next file.
            if (made != nullptr) std::fclose(made);
        }
    }
    // Made on its thread, or here when no thread can be had.
    void start(const std::wstring& firstPath, uint32_t ch, uint32_t rate, const BroadcastInfo& info,
               uint32_t delayMs) {
        try {
            thread = std::thread([this, firstPath, ch, rate, info, delayMs] { create(firstPath, ch, rate, info, delayMs); });
        } catch (...) {
            create(firstPath, ch, rate, info, delayMs);
        }
    }
    void wait() {
        if (thread.joinable()) thread.join();
    }
    // A take that ended before its file was full leaves no unused next file.
    void discard() {
        wait();
        if (file == nullptr) return;
        std::fclose(file);
        removeIfSameFile(name, id);
        file = nullptr;
    }
};

} // namespace

FileRecorder::FileRecorder() = default;

FileRecorder::~FileRecorder() {
    recording.exchange(false);
    stopRequested.exchange(true);
    close();
}

void FileRecorder::prepareDestination(const std::wstring& path, uint32_t channelCount, uint32_t rate) {
    // Refused before the chain in force is closed: a bad name changes nothing.
    if (const std::string problem = destinationProblem(path); !problem.empty()) throw std::runtime_error(problem);
    if (recording.load()) throw std::runtime_error("Stop recording before choosing destination");
    close();
    if (channelCount < 1 || channelCount > 64 || rate < 8000 || rate > 384000)
        throw std::runtime_error("Invalid recording format");

    // Any entry counts, a dangling link too.
    if (entryExists(path)) throw std::runtime_error("Destination exists; choose a new file");
    {
        // A new destination starts a new chain of takes.
        const std::lock_guard<std::mutex> lock(namesMutex);
        lastTakeName.clear();
        nextTakeRequest.clear();
        chainEndRequest = false;
    }

    // The ring comes with the first destination and stays for later takes, so
    // instances that never record hold none. Zero-filling writes every page:
    // the audio thread's first capture finds them all resident.
    if (!ring) ring.reset(new float[kRingSamples]());

    channels.exchange(channelCount);
    sampleRate.exchange(rate);
    readIndex.exchange(0);
    writeIndex.exchange(0);
    framesWritten.exchange(0);
    droppedFrames.exchange(0);
    silentRun = 0;
    tailStart.exchange(kNoPosition);
    failed.exchange(false);
    stopRequested.exchange(false);
    closeRequested.exchange(false);
    finished.exchange(false);
    ready.exchange(false);
    takeGate.store(kTakeClosed);
    currentFile.store(nullptr);
    takeFiles.clear();
    beginTakeFiles(path);

    try {
        writerThread = std::thread([this, copy = path] { writerLoop(copy); });
    } catch (...) {
        finished.exchange(true); // back to idle: no writer runs
        throw;
    }

    // A writer may create, record and finalize a short take within one of our
    // sleeps, so finishing counts as an answer too.
    while (!ready.load() && !failed.load() && !finished.load()) sleepMs(1);
    if (failed.load()) throw std::runtime_error("Cannot create recording file");
}

void FileRecorder::beginTakeFiles(const std::wstring& path) {
    // Appended, never replaced: the status line may still hold the previous
    // take's name.
    takeFiles.push_back(std::make_unique<std::wstring>(path));
    currentFile.store(takeFiles.back().get());
    filesInTake.exchange(1);
}

std::wstring FileRecorder::currentTake() const {
    const std::lock_guard<std::mutex> lock(namesMutex);
    return currentTakeName;
}

std::wstring FileRecorder::lastFinalizedTake() const {
    const std::lock_guard<std::mutex> lock(namesMutex);
    return lastTakeName;
}

bool FileRecorder::redirectNextTake(const std::wstring& path) {
    // Under the lock the writer takes the request with: while a take records,
    // the writer has not yet chosen the next name, so it will see this one.
    // An armed take (recording or in its tail) holds the gate until the
    // writer has finalized it, and the writer closes it under this lock.
    const std::lock_guard<std::mutex> lock(namesMutex);
    if (!chainTakes || takeGate.load() != kTakeArmed) return false;
    nextTakeRequest = path;
    chainEndRequest = false;
    return true;
}

bool FileRecorder::endChainAfterTake() {
    // As redirectNextTake: the writer reads the request under the same lock
    // once the take is finalized.
    const std::lock_guard<std::mutex> lock(namesMutex);
    if (!chainTakes || takeGate.load() != kTakeArmed) return false;
    nextTakeRequest.clear();
    chainEndRequest = true;
    return true;
}

bool FileRecorder::withdrawPreparedTake() {
    for (uint32_t s = takeGate.load();;) {
        if (s == kTakeArmed) return false;
        if (takeGate.compare_exchange_weak(s, kTakeWithdrawn)) return true;
    }
}

void FileRecorder::endTake() {
    {
        const std::lock_guard<std::mutex> lock(namesMutex);
        takeGate.store(kTakeClosed);
    }
    ready.exchange(false);
}

void FileRecorder::stop() {
    recording.exchange(false);
    stopRequested.exchange(true);
}

void FileRecorder::close() {
    if (!writerThread.joinable()) return;
    closeRequested.exchange(true);
    recording.exchange(false);
    stopRequested.exchange(true);
    writerThread.join();
}

void FileRecorder::writerLoop(const std::wstring& firstPath) {
    std::wstring path = firstPath;
    while (writeTake(path) && chainTakes && !closeRequested.load() && !failed.load() && startNextTake(path)) {
    }
    ready.exchange(false);
    finished.exchange(true);
}

bool FileRecorder::startNextTake(std::wstring& path) {
    std::wstring request;
    {
        const std::lock_guard<std::mutex> lock(namesMutex);
        if (chainEndRequest) {
            // The state no longer names a destination: the chain ends here.
            chainEndRequest = false;
            return false;
        }
        request.swap(nextTakeRequest);
    }
    try {
        path = nextFreeTakeName(request.empty() ? path : request);
    } catch (...) {
        // No free name left, or the folder cannot be asked.
        failed.exchange(true);
        return false;
    }
    // No take records now (ready is false, so no arm can start one); arm
    // sets the tail and silence state afresh.
    try {
        beginTakeFiles(path);
    } catch (...) {
        failed.exchange(true);
        return false;
    }
    framesWritten.exchange(0);
    droppedFrames.exchange(0);
    stopRequested.exchange(false); // before ready: arm looks at both
    return true;
}

bool FileRecorder::writeTake(const std::wstring& path) {
    const uint32_t ch = channels.load();
    const uint32_t rate = sampleRate.load();
    // The bext chunk of the file being written; its time reference and the
    // take's start are filled in before the file's first frame reaches it.
    BroadcastInfo info;
    try {
        info.description = takeDescription(path, 0);
        info.originator = kTakeOriginator;
        info.originatorReference = newOriginatorReference();
        stampOriginationNow(info);
    } catch (...) {
        failed.exchange(true);
        return false;
    }
    std::FILE* file = createTakeFile(path);
    if (file == nullptr) {
        failed.exchange(true);
        return false;
    }
    const FileIdentity identity = fileIdentity(file);
    if (!writeTakeHeader(file, ch, rate, 0, info)) {
        std::fclose(file);
        failed.exchange(true);
        return false;
    }
    {
        const std::lock_guard<std::mutex> lock(namesMutex);
        currentTakeName = path;
    }
    fileCreated.exchange(true);
    uint32_t closedGate = kTakeClosed; // a withdrawn take stays unarmable
    takeGate.compare_exchange_strong(closedGate, kTakeOpen);
    ready.exchange(true);
    takeSerial.fetch_add(1); // last: an owner that sees the new name sees the take ready

    const uint64_t limit = std::min(dataByteLimit, kMaxDataBytes) / (4u * ch) * ch;
    // A killed host leaves a header at most this many samples behind the data.
    const uint64_t refreshEvery = std::max<uint64_t>(uint64_t{rate} / 4 * ch, ch);
    // The next file of a take is made once the current one has room for less
    // than a minute more.
    const uint64_t nextFileAhead = uint64_t{rate} * ch * 60;
    uint64_t written = 0;   // samples in the current file
    uint64_t earlier = 0;   // samples in the take's earlier, full files
    uint64_t refreshed = 0; // samples the current file's header counts
    bool stamped = false;   // the current file's bext holds its first frame's position
    // The file being written and the take's full file before it, if any.
    const std::wstring* filePath = &path;
    FileIdentity fileId = identity;
    const std::wstring* fullFile = nullptr;
    NextFile next;
    bool nextStarted = false;
    auto describe = [&](uint32_t part) {
        try {
            info.description = takeDescription(path, part);
        } catch (...) {
            // Out of memory: the description stays as it was.
        }
    };
    bool forced = false;
    const float* data = ring.get();

    for (;;) {
        uint64_t r = readIndex.load(std::memory_order_relaxed);
        uint64_t w = writeIndex.load(std::memory_order_acquire);
        if (written != 0 && !nextStarted && limit - written <= nextFileAhead) {
            nextStarted = true;
            try {
                BroadcastInfo nextInfo = info;
                nextInfo.timeReference = 0;
                next.start(path, ch, rate, nextInfo, nextFileDelayMs);
            } catch (...) {
                // Out of memory: the next file is made at the limit, if it can be.
            }
        }
        if (r == w) {
            if ((stopRequested.load() || closeRequested.load()) && !inCapture.load()) {
                r = readIndex.load(std::memory_order_relaxed);
                w = writeIndex.load(std::memory_order_acquire);
                if (r == w) break;
            }
            sleepMs(2);
            continue;
        }
        if (written == limit) {
            // The file is full and more is coming: go on in the next file,
            // frame for frame (made now if it could not be made ahead), and
            // finalize the full one, part 1 of the take if it was the first.
            next.wait();
            if (next.file == nullptr) next.create(path, ch, rate, info, nextFileDelayMs);
            nextStarted = false;
            std::FILE* following = next.file;
            next.file = nullptr;
            if (following != nullptr) {
                try {
                    takeFiles.push_back(std::make_unique<std::wstring>(next.name));
                } catch (...) {
                    std::fclose(following);
                    removeIfSameFile(next.name, next.id);
                    following = nullptr;
                }
            }
            if (following != nullptr && filesInTake.load() == 1) describe(1);
            const bool closed = writeTakeHeader(file, ch, rate, static_cast<uint32_t>(written * 4), info)
                                && std::fflush(file) == 0 && !std::ferror(file);
            const bool released = std::fclose(file) == 0;
            file = following;
            if (file != nullptr && !(closed && released)) {
                // The full file failed: the take ends there, and the next file goes.
                std::fclose(file);
                removeIfSameFile(next.name, next.id);
                takeFiles.pop_back();
                file = nullptr;
            }
            if (file == nullptr) {
                if (closed && released) fullFile = filePath;
                break;
            }
            currentFile.store(takeFiles.back().get());
            filesInTake.fetch_add(1);
            fullFile = filePath;
            filePath = takeFiles.back().get();
            fileId = next.id;
            earlier += written;
            written = 0;
            refreshed = 0;
            stamped = false;
            describe(filesInTake.load());
        }
        if (!stamped) {
            // The file's first frame is in the ring, and with it what the
            // audio thread learned of its place on the timeline.
            const uint64_t first = earlier / ch;
            if (timelineFrames.load() > first) {
                info.timeReference = timeReference.load() + first;
            } else {
                info.timeReference = 0;
                untimed.exchange(true);
            }
            if (first == 0) {
                try {
                    stampOriginationNow(info); // the take's start
                } catch (...) {
                    // The creation's date and time stay.
                }
            }
            if (!writeTakeHeader(file, ch, rate, 0, info) || std::fseek(file, 0, SEEK_END) != 0) {
                forced = true;
                break;
            }
            stamped = true;
        }
        const uint64_t waiting = w - r;
        const uint64_t run = kRingSamples - (r & kRingMask);
        uint64_t n = std::min(run, waiting);
        n -= n % ch;
        const bool wraps = n == 0; // less than one frame before the ring's end
        if (wraps) n = std::min<uint64_t>(waiting, ch);
        n = std::min(n, limit - written); // both whole frames
        uint64_t put = 0;
        if (wraps) {
            for (uint64_t k = 0; k < n; ++k) put += std::fwrite(data + ((r + k) & kRingMask), sizeof(float), 1, file);
        } else if (n != 0) {
            put = std::fwrite(data + (r & kRingMask), sizeof(float), n, file);
        }
        written += put;
        readIndex.store(r + n, std::memory_order_release);
        framesWritten.exchange((earlier + written) / ch);
        if (put != n || std::ferror(file)) {
            forced = true;
            break;
        }
        if (written - refreshed >= refreshEvery) {
            // The samples are with the system (the stream is unbuffered): let
            // the header count their whole frames, then append again.
            refreshed = written - written % ch;
            if (!writeTakeHeader(file, ch, rate, static_cast<uint32_t>(refreshed * 4), info)
                || std::fseek(file, 0, SEEK_END) != 0) {
                forced = true;
                break;
            }
        }
    }
    next.discard();

    if (file == nullptr) {
        // The split failed: the full file is finalized (or could not be), the
        // take cannot go on.
        failed.exchange(true);
        recording.exchange(false);
        stopRequested.exchange(true);
        if (fullFile != nullptr) {
            const std::lock_guard<std::mutex> lock(namesMutex);
            lastTakeName = *fullFile;
        }
        endTake();
        return true;
    }
    bool ok = true;
    if (forced) {
        failed.exchange(true);
        recording.exchange(false);
        stopRequested.exchange(true);
        // After a failed write the file may end in a partial frame, or hold
        // less than fwrite counted: keep the whole frames actually on disk so
        // the header matches them.
        std::clearerr(file);
        const int64_t size = streamFileSize(file);
        const uint64_t onDisk = size > static_cast<int64_t>(kTakeHeaderBytes)
                                    ? static_cast<uint64_t>(size - static_cast<int64_t>(kTakeHeaderBytes)) / 4
                                    : 0;
        written = std::min(written, onDisk);
        written -= written % ch;
        if (!truncateStreamFile(file, kTakeHeaderBytes + written * 4)) ok = false;
        framesWritten.exchange((earlier + written) / ch);
    }
    if (!writeTakeHeader(file, ch, rate, static_cast<uint32_t>(written * 4), info)) ok = false;
    if (std::fflush(file) != 0 || std::ferror(file)) ok = false;
    if (std::fclose(file) != 0) ok = false;
    if (!ok) failed.exchange(true);
    if (written == 0) {
        // A file that never received a frame leaves nothing behind, unless
        // something else has taken its name meanwhile.
        removeIfSameFile(*filePath, fileId);
    }
    if (written != 0 || fullFile != nullptr) {
        const std::lock_guard<std::mutex> lock(namesMutex);
        lastTakeName = written != 0 ? *filePath : *fullFile;
    }
    endTake();
    return true;
}

void FileRecorder::arm(uint64_t hostPosition) {
    if (!ready.load() || stopRequested.load() || failed.load() || closeRequested.load()) return;
    // The first arm of a take claims it against a withdrawal; later arms
    // (a start again during the tail) find it claimed.
    uint32_t gate = takeGate.load();
    if (gate == kTakeOpen && !takeGate.compare_exchange_strong(gate, kTakeArmed)) return;
    if (gate != kTakeOpen && gate != kTakeArmed) return;
    if (gate == kTakeOpen) takeFirstSample = writeIndex.load(std::memory_order_relaxed);
    armPosition.exchange(hostPosition);
    tailStart.exchange(kNoPosition);
    silentRun = 0;
    recording.exchange(true);
    // A stop from another thread between the test above and here must win,
    // or capture would feed a writer that is finalizing.
    if (stopRequested.load() || closeRequested.load()) recording.exchange(false);
}

void FileRecorder::requestStop(uint64_t hostPosition, double tailSilenceSeconds, double maxTailSeconds,
                               double thresholdDb) {
    const double rate = static_cast<double>(sampleRate.load());
    silenceFrames.exchange(static_cast<uint64_t>(rate * clampSetting(tailSilenceSeconds, 0.01, 10.0)));
    maxTailFrames.exchange(static_cast<uint64_t>(rate * clampSetting(maxTailSeconds, 0.01, 3600.0)));
    const double db = clampSetting(thresholdDb, -120.0, -6.0);
    silenceThreshold.exchange(static_cast<float>(std::pow(10.0, db / 20.0)));
    tailStart.exchange(hostPosition);
}

void FileRecorder::noteTimeline(uint64_t w, uint32_t ch, int64_t projectTime) {
    const uint64_t frame = (w - takeFirstSample) / ch;
    if (frame == 0) {
        // The take's first frame: its position, or none (absent or negative).
        const bool known = projectTime >= 0;
        timeReference.store(known ? static_cast<uint64_t>(projectTime) : 0);
        timelineFrames.store(known ? kNoPosition : 0);
        untimed.store(!known);
        return;
    }
    // While the host's transport plays, its project time must go on with the
    // take frame for frame; from a jump on, later files are not stamped.
    if (projectTime != kNoProjectTime && timelineFrames.load() == kNoPosition
        && (projectTime < 0 || static_cast<uint64_t>(projectTime) != timeReference.load() + frame))
        timelineFrames.store(frame);
}

void FileRecorder::capture(const float* const* inputs, uint32_t channelCount, uint32_t frames, uint64_t hostPosition,
                           bool waitForRoom, int64_t projectTime) {
    inCapture.exchange(true);
    if (recording.load()) {
        uint64_t w = writeIndex.load(std::memory_order_relaxed);
        uint64_t r = readIndex.load(std::memory_order_acquire);
        const uint64_t from = armPosition.load();
        const uint64_t tail = tailStart.load();
        const uint32_t ch = channels.load();
        const uint64_t silence = silenceFrames.load();
        const uint64_t maxTail = maxTailFrames.load();
        const float threshold = silenceThreshold.load();
        float* data = ring.get();
        bool ended = false;
        bool placed = false; // this call's first recorded frame has been placed on the timeline

        for (uint32_t i = 0; i < frames; ++i) {
            const uint64_t p = hostPosition + i;
            if (p < from) continue;
            if (p >= tail) {
                float peak = 0.0f;
                for (uint32_t c = 0; c < ch && c < channelCount; ++c) {
                    if (inputs[c] == nullptr) continue;
                    const float a = std::fabs(inputs[c][i]);
                    if (a > peak) peak = a; // NaN never compares greater
                }
                silentRun = peak <= threshold ? silentRun + 1 : 0;
                if (silentRun >= silence || p - tail >= maxTail) {
                    recording.exchange(false);
                    ended = true;
                    break;
                }
            }
            if ((w - r) + ch > kRingSamples && waitForRoom) {
                // Hand the writer what is there and wait while it drains; a
                // writer that has ended will never make room.
                writeIndex.store(w, std::memory_order_release);
                while ((w - r) + ch > kRingSamples && !finished.load() && !failed.load()) {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    r = readIndex.load(std::memory_order_acquire);
                }
            }
            if ((w - r) + ch > kRingSamples) {
                droppedFrames.fetch_add(1);
                // The frames after a lost one no longer sit where the timeline says.
                if (w != takeFirstSample && timelineFrames.load() == kNoPosition)
                    timelineFrames.store((w - takeFirstSample) / ch);
                continue;
            }
            if (!placed) {
                placed = true;
                const int64_t at = static_cast<int64_t>(i);
                noteTimeline(w, ch,
                             projectTime == kNoProjectTime || projectTime > INT64_MAX - at ? kNoProjectTime
                                                                                           : projectTime + at);
            }
            for (uint32_t c = 0; c < ch; ++c) {
                float x = (c < channelCount && inputs[c] != nullptr) ? inputs[c][i] : 0.0f;
                if (!std::isfinite(x)) x = 0.0f;
                data[w & kRingMask] = x;
                ++w;
            }
        }
        writeIndex.store(w, std::memory_order_release);
        if (ended) stopRequested.exchange(true);
    }
    inCapture.exchange(false);
}

} // namespace korvalest::plugins
