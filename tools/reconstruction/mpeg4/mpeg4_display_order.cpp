// SPDX-License-Identifier: BSD-2-Clause
// MPEG-4 Visual's display order and packed B-frames.
#include "reconstruction/mpeg4/mpeg4_display_order.h"

namespace decode::mpeg4 {

void DisplayOrder::userData(std::string_view text)
{
    if (text.substr(0, 4) != "DivX")
        return;
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == '\0' || text[end - 1] == ' '))
        --end;
    if (end > 4 && text[end - 1] == 'p')
        packed_ = true;
}

void DisplayOrder::packet(bool sequenceStart)
{
    if (!sequenceStart) {
        for (const auto &p : kept_)
            out_.show(p->pic, p->type, p->mbs, p->time);
    }
    kept_.clear();
    lastPacketKept_ = packetKeeps_ && !sequenceStart;
    packetKeeps_ = keeping_ = false;
    packetVops_ = 0;
}

void DisplayOrder::vop(char type)
{
    if (packed_) {
        const bool intraOrB = type == 'I' || type == 'B';
        if (!keeping_ && (lastPacketKept_ ? packetVops_ == 0 : packetVops_ == 1))
            keeping_ = intraOrB;
        ++packetVops_;
        packetKeeps_ = packetKeeps_ || keeping_;
    }
    vopKept_ = keeping_;
}

void DisplayOrder::picture(std::shared_ptr<const DecodedPicture> p)
{
    if (p->type == 'B') {
        if (vopKept_)
            kept_.push_back(std::move(p));
        else
            out_.show(p->pic, p->type, p->mbs, p->time);
        return;
    }
    flush();
    reference_ = std::move(p);
}

void DisplayOrder::flush()
{
    if (!reference_)
        return;
    out_.show(reference_->pic, reference_->type, reference_->mbs, reference_->time);
    reference_.reset();
}

}  // namespace decode::mpeg4
