// SPDX-License-Identifier: BSD-2-Clause
#include "input/byte_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace input {

std::size_t MemorySource::read(uint8_t *buf, std::size_t n)
{
    const std::size_t take = std::min(n, data_.size() - at_);
    if (take > 0)
        std::memcpy(buf, data_.data() + at_, take);
    at_ += take;
    return take;
}

bool MemorySource::seek(int64_t offset)
{
    if (offset < 0 || offset > static_cast<int64_t>(data_.size()))
        return false;
    at_ = static_cast<std::size_t>(offset);
    return true;
}

FdSource::FdSource(int fd, bool owned, bool seekable, int64_t size)
    : fd_(fd)
    , owned_(owned)
    , seekable_(seekable)
    , size_(size)
{
}

FdSource::~FdSource()
{
    if (owned_)
        ::close(fd_);
}

std::size_t FdSource::read(uint8_t *buf, std::size_t n)
{
    error_.clear();
    for (;;) {
        const ssize_t got = ::read(fd_, buf, n);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR) {
            error_ = std::string("read error: ") + std::strerror(errno);
            return 0;
        }
    }
}

bool FdSource::seek(int64_t offset)
{
    return seekable_ && offset >= 0 && ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == offset;
}

namespace {

OpenedSource fromDescriptor(int fd, bool owned, const struct stat &st)
{
    OpenedSource o;
    const bool regular = S_ISREG(st.st_mode);
    o.kind = S_ISFIFO(st.st_mode) ? SourceKind::Pipe
             : regular            ? SourceKind::RegularFile
                                  : SourceKind::Device;
    o.source = std::make_unique<FdSource>(fd, owned, regular, regular ? st.st_size : -1);
    return o;
}

// The cause for a kind of file that is not read as a stream.
const char *refusedKind(mode_t mode)
{
    if (S_ISDIR(mode))
        return "is a directory";
    if (S_ISBLK(mode))
        return "not a regular file (a block device)";
    if (S_ISSOCK(mode))
        return "not a regular file (a socket)";
    if (!S_ISREG(mode) && !S_ISFIFO(mode) && !S_ISCHR(mode))
        return "not a regular file";
    return nullptr;
}

}  // namespace

OpenedSource openSource(const std::string &path)
{
    OpenedSource o;
    struct stat st {};
    if (path == "-") {
        if (::fstat(0, &st) != 0) {
            o.why = std::string("standard input: ") + std::strerror(errno);
            return o;
        }
        if (const char *why = refusedKind(st.st_mode)) {
            o.why = std::string("standard input ") + why;
            return o;
        }
        o = fromDescriptor(0, false, st);
        if (o.kind != SourceKind::RegularFile)
            o.kind = SourceKind::StandardInput;
        return o;
    }
    if (::stat(path.c_str(), &st) != 0) {
        o.why = std::string("cannot open: ") + std::strerror(errno);
        return o;
    }
    if (const char *why = refusedKind(st.st_mode)) {
        o.why = why;
        return o;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        o.why = std::string("cannot open: ") + std::strerror(errno);
        return o;
    }
    // What was opened, which may differ from what stat saw.
    if (::fstat(fd, &st) != 0 || refusedKind(st.st_mode)) {
        o.why = ::fstat(fd, &st) == 0 ? refusedKind(st.st_mode) : "cannot examine the file";
        ::close(fd);
        return o;
    }
    return fromDescriptor(fd, true, st);
}

BufferedInput::BufferedInput(ByteSource &source)
    : source_(source)
{
}

std::span<const uint8_t> BufferedInput::peek(std::size_t n)
{
    while (head_.size() < n) {
        const std::size_t had = head_.size();
        head_.resize(n);
        const std::size_t got = source_.read(head_.data() + had, n - had);
        head_.resize(had + got);
        if (got == 0)
            break;
    }
    return std::span<const uint8_t>(head_).first(std::min(n, head_.size()));
}

std::size_t BufferedInput::read(uint8_t *buf, std::size_t n)
{
    std::size_t got = 0;
    if (headAt_ < head_.size()) {
        got = std::min(n, head_.size() - headAt_);
        std::memcpy(buf, head_.data() + headAt_, got);
        headAt_ += got;
        if (headAt_ == head_.size()) {
            head_.clear();
            head_.shrink_to_fit();
            headAt_ = 0;
        }
    } else {
        got = source_.read(buf, n);
    }
    position_ += static_cast<int64_t>(got);
    return got;
}

bool BufferedInput::seek(int64_t offset)
{
    // While peeked bytes are left, they are the input's first bytes and the
    // source stands just past them.
    if (!head_.empty() && offset >= 0 && offset < static_cast<int64_t>(head_.size())) {
        headAt_ = static_cast<std::size_t>(offset);
        position_ = offset;
        return true;
    }
    if (!source_.seek(offset))
        return false;
    head_.clear();
    headAt_ = 0;
    position_ = offset;
    return true;
}

}  // namespace input
