// SPDX-License-Identifier: BSD-2-Clause
// Where an input's bytes come from: a file, a pipe or standard input read as
// it goes, or bytes already in memory. Nothing here holds a whole input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace input {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to n bytes into buf; 0 at the end. A failed read returns 0 and sets
    // error().
    virtual std::size_t read(uint8_t *buf, std::size_t n) = 0;
    // Moves to an absolute offset; false when the source cannot seek there.
    virtual bool seek(int64_t offset) = 0;
    virtual bool seekable() const = 0;
    // The size in bytes, -1 when unknown (a pipe).
    virtual int64_t size() const = 0;
    // Why the last read failed; empty after every successful read.
    const std::string &error() const { return error_; }

protected:
    std::string error_;
};

// Bytes in memory (the built-in sample, a fuzz input).
class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::span<const uint8_t> data)
        : data_(data)
    {
    }
    std::size_t read(uint8_t *buf, std::size_t n) override;
    bool seek(int64_t offset) override;
    bool seekable() const override { return true; }
    int64_t size() const override { return static_cast<int64_t>(data_.size()); }

private:
    std::span<const uint8_t> data_;
    std::size_t at_ = 0;
};

// A file descriptor: a regular file (seekable), a pipe or a character
// device (read once, in order).
class FdSource : public ByteSource {
public:
    FdSource(int fd, bool owned, bool seekable, int64_t size);
    ~FdSource() override;
    FdSource(const FdSource &) = delete;
    FdSource &operator=(const FdSource &) = delete;
    std::size_t read(uint8_t *buf, std::size_t n) override;
    bool seek(int64_t offset) override;
    bool seekable() const override { return seekable_; }
    int64_t size() const override { return size_; }

private:
    int fd_;
    bool owned_;
    bool seekable_;
    int64_t size_;
};

// What kind of thing a path names, for the messages about it.
enum class SourceKind { RegularFile, Pipe, Device, StandardInput };

struct OpenedSource {
    std::unique_ptr<ByteSource> source;  // null when the path could not be opened
    SourceKind kind = SourceKind::RegularFile;
    std::string why;  // when source is null: the cause, e.g. "is a directory"
};

// Opens a path for reading; "-" is standard input. Directories, block
// devices and sockets are refused with their cause.
OpenedSource openSource(const std::string &path);

// A source read through a buffer, with the first bytes available for a
// look before they are read.
class BufferedInput {
public:
    explicit BufferedInput(ByteSource &source);

    // The first up to n bytes of the input (reads them when needed); only
    // before anything was read.
    std::span<const uint8_t> peek(std::size_t n);
    // Up to n bytes; 0 at the end or after a read error (source().error()).
    std::size_t read(uint8_t *buf, std::size_t n);
    // Moves to an absolute offset (a seekable source only).
    bool seek(int64_t offset);
    int64_t position() const { return position_; }
    ByteSource &source() { return source_; }

private:
    ByteSource &source_;
    std::vector<uint8_t> head_;  // peeked bytes not read yet
    std::size_t headAt_ = 0;
    int64_t position_ = 0;
};

}  // namespace input
