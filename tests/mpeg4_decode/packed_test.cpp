// Packed B-frames as FFmpeg's decoder shows them, on the decoder's own input
// (what the parser yields): one VOP a container packet; the rest of a packet,
// from its next VOP if that is an I- or B-VOP, waits for the next packet and
// is never shown when the input ends first or a new sequence starts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reconstruction/mpeg4/mpeg4_decoder.h"
#include "syntax/tool_tables.h"

namespace {

using namespace inspect::mpeg4;

class Types : public decode::FrameSink {
public:
    void picture(const decode::Picture &, const decode::FrameInfo &info) override
    {
        shown += info.type;
    }
    std::string shown;
};

struct Feed {
    Types types;
    decode::DecodeContext ctx;
    decode::Mpeg4Decoder dec;
    LayerHeader layer;
    int time = 0;

    explicit Feed(bool packedMark)
        : ctx{&types, nullptr, false}
        , dec(ctx)
    {
        dec.chunk(true);
        if (packedMark)
            dec.userData("DivX503b1393p");
        layer.width = 32;
        layer.height = 16;
        layer.mbW = 2;
        layer.mbH = 1;
        layer.timeIncrementResolution = 10;
        layer.timeIncrementBits = 4;
        dec.layer(layer);
    }
    // A VOP of flat macroblocks; B-VOPs at the time before the reference
    // they come before (t), as an encoder orders them.
    void vop(char type, int t, bool coded = true)
    {
        VopHeader h;
        h.type = type;
        h.timeIncrement = t;
        h.coded = coded;
        h.quant = 4;
        dec.vop(h);
        if (!coded)
            return;
        for (int i = 0; i < 2; ++i) {
            Macroblock m;
            m.index = i;
            m.qp = 4;
            if (type == 'I') {
                m.type = inspect::kIntra;
                m.dcVlc = true;
            } else {
                m.notCoded = true;
            }
            dec.macroblock(m);
        }
        dec.vopEnd();
    }
};

TEST(Mpeg4Packed, KeptBVopsShownAtTheNextPacketOnly)
{
    struct Case {
        const char *name;
        bool mark;
        bool newSequenceLast;  // the last packet starts a sequence
        const char *shown;
    };
    // Packets: [I0] [P3 B1] [B2] [N] [P6 B4] [B5], then the end; with a
    // new sequence, [I7] before the end instead.
    for (const Case &c :
         {Case{"packed", true, false, "IBBPBP"}, Case{"not marked", false, false, "IBBPBBP"},
          Case{"packed, new sequence", true, true, "IBBPBPI"}}) {
        Feed f(c.mark);
        f.vop('I', 0);
        f.dec.chunk(false);
        f.vop('P', 3);
        f.vop('B', 1);
        f.dec.chunk(false);
        f.vop('B', 2);
        f.dec.chunk(false);
        f.vop('P', 3, false);
        f.dec.chunk(false);
        f.vop('P', 6);
        f.vop('B', 4);
        f.dec.chunk(false);
        f.vop('B', 5);
        if (c.newSequenceLast) {
            f.dec.chunk(true);
            f.dec.layer(f.layer);
            f.vop('I', 7);
        }
        f.dec.finish();
        EXPECT_EQ(f.types.shown, c.shown) << c.name;
    }
}

}  // namespace
