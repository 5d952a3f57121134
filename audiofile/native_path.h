#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace korvalest::plugins {

// Paths travel as wide strings; the file system boundary takes them here.
// Windows uses them as they are, Linux encodes them as UTF-8.
std::filesystem::path nativePath(const std::wstring& path);

// Whether anything (a dangling link too) is at path. Throws the file-system
// error of the operation "exists" when the query fails other than with "not found".
bool entryExists(const std::wstring& path);

// Creates a new file (never opens an existing one) for reading and writing,
// others may read but not write it, and wraps it in an unbuffered "w+b" stream.
// Returns null if the file cannot be created or wrapped.
std::FILE* createExclusiveFile(const std::wstring& path);

// Which file an open stream or a path is, whatever its name: device and
// inode, or volume serial and file index. Not valid when it cannot be had.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t file = 0;
    bool valid = false;
    bool operator==(const FileIdentity&) const = default;
};
FileIdentity fileIdentity(std::FILE* file);

// Removes the file at path only if it is still the file of that identity (not
// one that replaced it under the same name); false if nothing was removed.
bool removeIfSameFile(const std::wstring& path, const FileIdentity& identity);

// Size and modification time of the file at path, to tell whether a file
// read before is still the same. Throws the file-system error of the failing query.
struct FileStamp {
    uint64_t size = 0;
    int64_t modified = 0; // the file system's own clock ticks
    bool operator==(const FileStamp&) const = default;
};
FileStamp fileStamp(const std::wstring& path);

// Size of the file behind an open stream, or -1.
int64_t streamFileSize(std::FILE* file);

// Cuts the file behind an open stream to size bytes.
bool truncateStreamFile(std::FILE* file, uint64_t size);

// Size in bytes of a regular file, asked of the file system by path. Throws
// std::filesystem::filesystem_error naming the operation "file_size", the
// system's error and the path when the size cannot be had.
uint64_t fileSize(const std::filesystem::path& path);

// A file opened for reading at explicit offsets, so that two threads can read
// it without sharing a file position. Others may read and write the file
// meanwhile (the platform's default sharing for a standard stream).
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::filesystem::path& path);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool isOpen() const;
    // Reads up to n bytes at offset; fewer only at the end of the file or on an error.
    size_t readAt(uint64_t offset, void* destination, size_t n);

private:
#ifdef _WIN32
    void* handle_;
#else
    int fd_;
#endif
};

// Maps every page holding a byte of [data, data + bytes) of an allocated buffer
// in one call, instead of one page fault per page when each is first written.
// The contents do not change, so another thread may write the range meanwhile.
// Only Linux (5.14 and later) has such a call: elsewhere, and where the kernel
// refuses it, this returns false and the pages fault in as they are written.
bool prefaultForWriting(void* data, size_t bytes);

} // namespace korvalest::plugins
