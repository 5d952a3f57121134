/*
 * Carries paths held as wide strings to the operating system, with one branch for Windows and one
 * for POSIX systems. On Windows the wide string is used as the path directly, while the POSIX
 * branch encodes it as UTF-8. New files are created exclusively and wrapped in unbuffered streams.
 * A file's identity (volume and index, or device and inode) is read from the open stream and
 * checked again before any deletion by name, so a file that replaced it is left alone. The
 * remaining helpers query size and modification time, truncate, read at explicit offsets and
 * prefault pages.
 */
#include "audiofile/native_path.h"
#include "audiofile/utf8.h"

#include <system_error>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <share.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace korvalest::plugins {

// symlink_status does not follow a final link, so a dangling link still counts as present.
bool entryExists(const std::wstring& path) {
    const std::filesystem::path native = nativePath(path);
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::symlink_status(native, ec);
    // Tested before ec, so a missing entry returns a plain false instead of being treated as an
    // error.
    if (status.type() == std::filesystem::file_type::not_found) return false;
    // A status of none means the query itself failed, so it throws like any other failure.
    if (ec || status.type() == std::filesystem::file_type::none)
        throw std::filesystem::filesystem_error("exists", native, ec);
    return true;
}

uint64_t fileSize(const std::filesystem::path& path) {
    // The library's own error would say only "cannot get file size".
    std::error_code error;
    const uint64_t bytes = std::filesystem::file_size(path, error);
    if (error) throw std::filesystem::filesystem_error("file_size", path, error);
    return bytes;
}

FileStamp fileStamp(const std::wstring& path) {
    const std::filesystem::path native = nativePath(path);
    std::error_code error;
    const auto modified = std::filesystem::last_write_time(native, error);
    if (error) throw std::filesystem::filesystem_error("last_write_time", native, error);
    // The modification time is left in the file clock's own ticks, so it is only compared with
    // other stamps and never read as a date.
    return {fileSize(native), static_cast<int64_t>(modified.time_since_epoch().count())};
}

#ifdef _WIN32

std::filesystem::path nativePath(const std::wstring& path) { return std::filesystem::path(path); }

std::FILE* createExclusiveFile(const std::wstring& path) {
    int fd = -1;
    // _O_EXCL makes the open fail if the name exists, and _SH_DENYWR keeps others from writing
    // while the file is open.
    if (_wsopen_s(&fd, path.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY, _SH_DENYWR,
                  _S_IREAD | _S_IWRITE) != 0 || fd < 0)
        return nullptr;
    std::FILE* file = _fdopen(fd, "w+b");
    if (file == nullptr) {
        // The descriptor is closed here because no stream owns it yet.
        _close(fd);
        return nullptr;
    }
    // Unbuffered for the same reason as on POSIX: a failed write leaves only what the system
    // accepted.
    std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

FileIdentity fileIdentity(std::FILE* file) {
    BY_HANDLE_FILE_INFORMATION info;
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    // An invalid handle or a failed query yields a default identity with valid set to false.
    if (handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(handle, &info)) return {};
    return {info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow, true};
}

bool removeIfSameFile(const std::wstring& path, const FileIdentity& identity) {
    if (!identity.valid) return false;
    // Compared and deleted through one handle, so no other file can take the
    // name in between; a link is opened itself, never followed.
    const HANDLE handle = ::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool removed = false;
    if (::GetFileInformationByHandle(handle, &info)
        && FileIdentity{info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow, true}
               == identity) {
        FILE_DISPOSITION_INFO disposition{TRUE};
        // This only marks the file for deletion; it disappears once every handle, including this
        // one, is closed.
        removed = ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
    }
    ::CloseHandle(handle);
    return removed;
}

int64_t streamFileSize(std::FILE* file) {
    struct _stati64 st;
    if (_fstati64(_fileno(file), &st) != 0) return -1;
    return st.st_size;
}

bool truncateStreamFile(std::FILE* file, uint64_t size) {
    return _chsize_s(_fileno(file), static_cast<__int64>(size)) == 0;
}

ReadOnlyFile::ReadOnlyFile(const std::filesystem::path& path)
    : handle_(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr)) {}

ReadOnlyFile::~ReadOnlyFile() {
    if (isOpen()) ::CloseHandle(handle_);
}

bool ReadOnlyFile::isOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

size_t ReadOnlyFile::readAt(uint64_t offset, void* destination, size_t n) {
    size_t done = 0;
    while (done < n) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset + done);
        at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
        // ReadFile takes a DWORD length, so each call reads at most 1 GiB; a 3 GiB request takes
        // three calls.
        const DWORD want = n - done > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n - done);
        DWORD got = 0;
        // A result of zero bytes means end of file, and the loop stops with a short count.
        if (!::ReadFile(handle_, static_cast<char*>(destination) + done, want, &got, &at) || got == 0) break;
        done += got;
    }
    return done;
}

// Windows has no such call, so it returns false and the pages fault in as they are written.
bool prefaultForWriting(void*, size_t) { return false; }

#else

std::filesystem::path nativePath(const std::wstring& path) {
    // wchar_t is UTF-32 here; a surrogate pair is still joined, anything that
    // is not a scalar value becomes U+FFFD.
    std::string out;
    // Every character becomes at least one byte, so the input length is a lower bound for the
    // output.
    out.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        uint32_t c = static_cast<uint32_t>(path[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < path.size()) {
            uint32_t low = static_cast<uint32_t>(path[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // For the pair 0xD83D, 0xDE00 this gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
                // and i then skips the low half.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        // A lone surrogate, or a value above U+10FFFF, becomes U+FFFD.
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
        appendUtf8(out, c);
    }
    return std::filesystem::path(out);
}

std::FILE* createExclusiveFile(const std::wstring& path) {
    const std::filesystem::path native = nativePath(path);
    // O_CLOEXEC keeps the descriptor out of child processes; the mode 0666 is still reduced by the
    // umask.
    int fd = ::open(native.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "w+b");
    if (file == nullptr) {
        ::close(fd);
        return nullptr;
    }
    // Unbuffered: after a failed write the file holds exactly what the system
    // accepted, with no stray buffer flushed later behind the final header.
    std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

FileIdentity fileIdentity(std::FILE* file) {
    struct stat st;
    if (::fstat(::fileno(file), &st) != 0) return {};
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
}

bool removeIfSameFile(const std::wstring& path, const FileIdentity& identity) {
    if (!identity.valid) return false;
    const std::filesystem::path native = nativePath(path);
    struct stat st;
    // lstat: a link now standing at the name is not our file.
    if (::lstat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)
        || FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true} != identity)
        return false;
    return ::unlink(native.c_str()) == 0;
}

int64_t streamFileSize(std::FILE* file) {
    struct stat st;
    if (::fstat(::fileno(file), &st) != 0) return -1;
    return st.st_size;
}

bool truncateStreamFile(std::FILE* file, uint64_t size) {
    return ::ftruncate(::fileno(file), static_cast<off_t>(size)) == 0;
}

// A failed open stores -1, which isOpen reports as closed.
ReadOnlyFile::ReadOnlyFile(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}

ReadOnlyFile::~ReadOnlyFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool ReadOnlyFile::isOpen() const { return fd_ >= 0; }

size_t ReadOnlyFile::readAt(uint64_t offset, void* destination, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd_, static_cast<char*>(destination) + done, n - done, static_cast<off_t>(offset + done));
        // A read interrupted by a signal is retried; a result of zero means end of file.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

bool prefaultForWriting(void* data, size_t bytes) {
    // No huge-page hint: 2 MiB pages can take the kernel (compaction) or the
    // hypervisor (memory it reclaimed) a second or more to supply, and the load stalls.
    constexpr int kPopulateWrite = 23; // MADV_POPULATE_WRITE, missing from older headers
    const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t begin = reinterpret_cast<uintptr_t>(data) & ~(page - 1);
    // The range is widened to whole pages: with 4096-byte pages, data at 0x1010 and 8192 bytes
    // give begin 0x1000 and end 0x4000, so three pages.
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes + page - 1) & ~(page - 1);
    // A zero-byte range counts as success without any call.
    return bytes == 0 || ::madvise(reinterpret_cast<void*>(begin), end - begin, kPopulateWrite) == 0;
}

#endif

} // namespace korvalest::plugins
