// SPDX-License-Identifier: BSD-2-Clause
// Where a writer's bytes go: a file made at the first write, or a stream
// the program already has (standard output). Every write, flush and close
// is checked.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "output/muxer.h"

namespace decode {

class OutputFile {
public:
    // The file at path, made (or truncated) at open() or the first write.
    explicit OutputFile(std::string path);
    // A stream the caller owns: flushed at close(), never closed.
    OutputFile(std::FILE *stream, std::string name);
    OutputFile(OutputFile &&other) noexcept;
    OutputFile &operator=(OutputFile &&) = delete;
    // Closes a file still open, unchecked: a caller that wants to know
    // calls close().
    ~OutputFile();

    const std::string &name() const { return name_; }
    bool opened() const { return file_ != nullptr; }

    // Makes the file if it is not open yet; a stream is open from the start.
    OutputStatus open();
    // Opens first when needed. A failure is kFile, "NAME: reason".
    OutputStatus write(const void *data, std::size_t size);
    OutputStatus write(std::string_view text) { return write(text.data(), text.size()); }
    // Flushes and closes (a stream: flushes); ok when nothing was opened.
    OutputStatus close();

private:
    OutputStatus failed() const;

    std::string name_;
    std::FILE *file_ = nullptr;
    bool owned_ = true;
};

// Whether path could be made as a file (directory false) or a directory,
// found out without making anything: kFile "PATH: reason" when path is
// there but is not writable or of the other kind, or when it is missing and
// the directory it would be made in is not there or not writable. (The
// check can be passed and the open still fail, as when the directory is
// changed between: the open's failure is reported then.)
OutputStatus checkCanCreate(const std::string &path, bool directory);

}  // namespace decode
