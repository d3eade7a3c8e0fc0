// SPDX-License-Identifier: BSD-2-Clause
// Checked output files, made at their first write.
#include "output/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace decode {

namespace {

OutputStatus fileFault(const std::string &name, int error)
{
    return {OutputStatus::kFile, name + ": " + std::strerror(error)};
}

}  // namespace

OutputFile::OutputFile(std::string path)
    : name_(std::move(path))
{
}

OutputFile::OutputFile(std::FILE *stream, std::string name)
    : name_(std::move(name))
    , file_(stream)
    , owned_(false)
{
}

OutputFile::OutputFile(OutputFile &&other) noexcept
    : name_(std::move(other.name_))
    , file_(other.file_)
    , owned_(other.owned_)
{
    other.file_ = nullptr;
}

OutputFile::~OutputFile()
{
    if (file_ && owned_)
        std::fclose(file_);
}

OutputStatus OutputFile::failed() const
{
    // A stream's error flag stays set, and errno may have been changed by
    // then: a failure without its own errno says what failed instead.
    return fileFault(name_, errno ? errno : EIO);
}

OutputStatus OutputFile::open()
{
    if (file_)
        return {};
    errno = 0;
    file_ = std::fopen(name_.c_str(), "wb");
    if (!file_)
        return failed();
    return {};
}

OutputStatus OutputFile::write(const void *data, std::size_t size)
{
    if (!file_) {
        OutputStatus s = open();
        if (!s.ok())
            return s;
    }
    errno = 0;
    // A flush inside fwrite can fail with the bytes still counted as
    // written: the error flag tells, and errno is the flush's then.
    if ((size && std::fwrite(data, 1, size, file_) != size) || std::ferror(file_))
        return failed();
    return {};
}

OutputStatus OutputFile::close()
{
    if (!file_)
        return {};
    errno = 0;
    bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
    const int flushError = errno;
    if (owned_) {
        errno = 0;
        ok = std::fclose(file_) == 0 && ok;
        file_ = nullptr;
    }
    if (!ok)
        return fileFault(name_, flushError ? flushError : errno ? errno : EIO);
    return {};
}

OutputStatus checkCanCreate(const std::string &path, bool directory)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode) != directory)
            return fileFault(path, directory ? ENOTDIR : EISDIR);
        if (access(path.c_str(), directory ? W_OK | X_OK : W_OK) != 0)
            return fileFault(path, errno);
        return {};
    }
    if (errno != ENOENT)
        return fileFault(path, errno);
    // Missing: the directory it would be made in must be there and
    // writable. ("a/b/" names the directory a/b.)
    std::string parent = path;
    while (parent.size() > 1 && parent.back() == '/')
        parent.pop_back();
    const std::size_t slash = parent.rfind('/');
    parent = slash == std::string::npos ? "." : slash == 0 ? "/" : parent.substr(0, slash);
    if (stat(parent.c_str(), &st) != 0)
        return fileFault(path, errno);
    if (!S_ISDIR(st.st_mode))
        return fileFault(path, ENOTDIR);
    if (access(parent.c_str(), W_OK | X_OK) != 0)
        return fileFault(path, errno);
    return {};
}

}  // namespace decode
