// SPDX-License-Identifier: BSD-2-Clause
// MPEG-4 Visual's display order.
#include "reconstruction/mpeg4/mpeg4_display_order.h"

namespace decode::mpeg4 {

// Decoding order I0 P3 B1 B2 P6 comes out as I0 B1 B2 P3, with P6 still held: each reference
// flushes the one before.
void DisplayOrder::picture(std::shared_ptr<const DecodedPicture> p)
{
    if (p->type == 'B') {
        show(std::move(p));
        return;
    }
    flush();
    reference_ = std::move(p);
}

void DisplayOrder::flush()
{
    // The move leaves reference_ null, so a repeated flush shows nothing twice.
    if (reference_)
        show(std::move(reference_));
}

void DisplayOrder::show(std::shared_ptr<const DecodedPicture> p)
{
    static const std::vector<MbDraw> none;
    showing_ = std::move(p);
    out_.show(showing_->pic, showing_->type, showing_->drawnLater ? none : showing_->mbs,
              showing_->time);
    // Ends this object's hold, so showing() is null between calls.
    showing_.reset();
}

}  // namespace decode::mpeg4
