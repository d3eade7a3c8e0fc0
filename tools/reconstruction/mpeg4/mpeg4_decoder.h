// SPDX-License-Identifier: BSD-2-Clause
// MPEG-4 Visual pictures reconstructed from what the parser yields: I-, P-,
// B- and S(GMC)-VOPs, output in display order.
#pragma once

#include <memory>
#include <string>

#include "reconstruction/decoded.h"
#include "syntax/mpeg4_sink.h"

namespace decode {

namespace mpeg4 {
struct DecodedPicture;
}

// A VOP taken out of the stream's decoder once its header is read, to be
// decoded by another decoder (a frame thread's, reconstruction/
// frame_threads.h): the layer, the header, the VOP times and the
// references it reads, and the frame it is decoded into.
struct Mpeg4DetachedB;
struct Mpeg4DetachedBDelete {
    void operator()(Mpeg4DetachedB *b) const;
};
using DetachedB = std::unique_ptr<Mpeg4DetachedB, Mpeg4DetachedBDelete>;

class Mpeg4Decoder : public inspect::mpeg4::Sink, public FormatDecoder {
public:
    explicit Mpeg4Decoder(DecodeContext &ctx);
    ~Mpeg4Decoder() override;
    void layer(const inspect::mpeg4::LayerHeader &h) override;
    void groupOfVop(const inspect::mpeg4::GovHeader &h) override;
    bool vop(const inspect::mpeg4::VopHeader &h) override;
    void packet(const inspect::mpeg4::PacketHeader &h) override;
    bool macroblock(const inspect::mpeg4::Macroblock &m) override;
    void lost(int first, int count) override;
    void vopEnd() override;
    const std::string &fault() const override;
    void finish() override;

    // The VOP whose header vop() took last, taken out of this decoder,
    // which goes on as if it had been decoded: a reference's frame is
    // referenced from now on, its rows waited for as another decoder makes
    // them (row_progress.h). Null when vop() left none to decode (not
    // coded, or dropped) or this decoder decodes it itself (S-VOPs, the
    // references of interlaced layers).
    DetachedB detach();
    // b's picture shown now, in its place in display order (a B-VOP's goes
    // out at once, a reference shows the one before it), though its samples
    // are still to come.
    void showDetached(const Mpeg4DetachedB &b);
    // Another decoder (with no VOP under way): b is decoded from the
    // macroblocks that follow (macroblock(), lost(), vopEnd()) into b's
    // frame, each macroblock once the rows of its reference that it reads
    // are; a B-VOP waits here for both its references whole. b's references
    // and frame are held until release().
    void resume(Mpeg4DetachedB &b);
    // Whether resume(b) goes on at once: b is no B-VOP, or both its
    // references are final.
    static bool ready(const Mpeg4DetachedB &b);
    // True: b read rows of its reference that were revised since (they were
    // damaged, or decoded again), and is to be decoded again from its start
    // (its reference is final now). False: b's picture is final, and the
    // decoders that wait for its rows go on.
    bool release();
    // b's picture once it was decoded to its end; null when its parse
    // stopped at a fault (the VOP is dropped).
    static const mpeg4::DecodedPicture *picture(const Mpeg4DetachedB &b);
    // While the frame sink is given a picture: that picture, which the
    // caller may hold to read later; null at other times.
    std::shared_ptr<const mpeg4::DecodedPicture> showing() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace decode
