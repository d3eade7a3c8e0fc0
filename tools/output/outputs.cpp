// SPDX-License-Identifier: BSD-2-Clause
// The writers of a run, fed as one.
#include "output/outputs.h"

namespace decode {

Outputs::Outputs(std::function<StreamDescription()> describe)
    : describe_(std::move(describe))
{
}

void Outputs::add(std::unique_ptr<Muxer> muxer) { writers_.push_back({std::move(muxer)}); }

void Outputs::fail(Writer &w, OutputStatus s)
{
    w.failed = true;
    if (status_.ok())
        status_ = std::move(s);
}

void Outputs::picture(const Picture &pic, const FrameInfo &info)
{
    if (frames_ == 0) {
        const StreamDescription stream = describe_ ? describe_() : StreamDescription{};
        for (Writer &w : writers_)
            if (OutputStatus s = w.muxer->open(pic, info, stream); !s.ok())
                fail(w, std::move(s));
    }
    for (Writer &w : writers_)
        if (!w.failed)
            if (OutputStatus s = w.muxer->write(pic, info); !s.ok())
                fail(w, std::move(s));
    ++frames_;
}

OutputStatus Outputs::close()
{
    if (closed_)
        return status_;
    closed_ = true;
    for (Writer &w : writers_)
        if (OutputStatus s = w.muxer->close(); !s.ok() && status_.ok())
            status_ = std::move(s);
    return status_;
}

}  // namespace decode
