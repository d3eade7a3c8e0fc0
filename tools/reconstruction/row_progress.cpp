// SPDX-License-Identifier: BSD-2-Clause
// Row progress: the waits, and the rows' edges extended as they are final.
#include "reconstruction/row_progress.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

namespace decode {

namespace {

std::atomic<void (*)(int)> publishHook{nullptr};

}  // namespace

void RowProgress::setPublishHook(void (*hook)(int rows)) { publishHook.store(hook); }

void RowProgress::publish(int rows)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        published_ = std::max(published_, rows);
    }
    changed_.notify_all();
    if (void (*hook)(int) = publishHook.load(std::memory_order_relaxed))
        hook(rows);
}

void RowProgress::revise()
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (published_ == 0)
        return;
    revised_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return readers_ == 0; });
}

void RowProgress::finish()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
    }
    changed_.notify_all();
}

void RowProgress::enter()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++readers_;
}

void RowProgress::leave()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        --readers_;
    }
    changed_.notify_all();
}

bool RowProgress::wait(int rows, bool &speculative)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return finished_ || revised_ || published_ >= rows; });
    if (finished_)
        return true;
    speculative = true;
    return !revised_;
}

bool RowProgress::finished()
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return finished_; });
    return revised_;
}

bool RowProgress::done()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
}

// ---------------------------------------------------------------------------

namespace {

// The left and right borders of rows [from, to) of p; the top border too
// when from is 0, the bottom one when to is the last row.
void extendRows(Plane &p, int from, int to)
{
    for (int y = from; y < to; ++y) {
        uint8_t *row = p.at(0, y);
        std::memset(row - p.border, row[0], static_cast<std::size_t>(p.border));
        std::memset(row + p.width, row[p.width - 1], static_cast<std::size_t>(p.border));
    }
    const std::size_t stride = static_cast<std::size_t>(p.stride);
    for (int y = 1; from == 0 && y <= p.border; ++y)
        std::memcpy(p.at(-p.border, -y), p.at(-p.border, 0), stride);
    for (int y = 1; to == p.height && y <= p.border; ++y)
        std::memcpy(p.at(-p.border, p.height - 1 + y), p.at(-p.border, p.height - 1), stride);
}

}  // namespace

void RowSync::start(RowProgress *own, RowProgress *ref, Picture &pic, int mbW, int mbH,
                    bool predicts)
{
    *this = RowSync{};
    own_ = own;
    reference_ = ref;
    pic_ = &pic;
    mbW_ = mbW;
    mbH_ = mbH;
    if (ref && predicts) {
        ref_ = ref;
        ref_->enter();
        reading_ = true;
    }
}

bool RowSync::waitFor(int y)
{
    // The macroblock rows that hold sample row y, or all of them (and the
    // bottom border) past the last.
    const int rows = std::min(mbH_, y / 16 + 1);
    if (!ref_->wait(rows, speculative_)) {
        stale_ = true;
        leave();
        damage();
        return false;
    }
    waited_ = rows == mbH_ ? INT_MAX : 16 * rows;
    return true;
}

void RowSync::publishRow(int row)
{
    extendRows(pic_->y, 16 * row, 16 * (row + 1));
    extendRows(pic_->u, 8 * row, 8 * (row + 1));
    extendRows(pic_->v, 8 * row, 8 * (row + 1));
    own_->publish(row + 1);
}

void RowSync::damage()
{
    if (damaged_)
        return;
    damaged_ = true;
    if (own_)
        own_->revise();
}

void RowSync::leave()
{
    if (reading_)
        ref_->leave();
    reading_ = false;
    ref_ = nullptr;
}

bool RowSync::end(bool conceals)
{
    leave();
    if (conceals) {
        damage();
        if (reference_)
            reference_->finished();
    }
    return own_ && !damaged_ && nextMb_ == mbW_ * mbH_;
}

bool RowSync::stop()
{
    leave();
    if (!reference_ || !(stale_ || speculative_))
        return false;
    // Decoded again only once the reference is final, so that the second
    // pass reads no row that may change.
    const bool revised = reference_->finished();
    const bool again = stale_ || revised;
    if (again && own_)
        own_->revise();
    return again;
}

}  // namespace decode
