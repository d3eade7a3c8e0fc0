// SPDX-License-Identifier: BSD-2-Clause
// MPEG-4 Visual's display order, and packed B-frames as FFmpeg's decoder
// shows them: one VOP a container packet; the rest of a packet, from its
// next VOP if that is an I- or B-VOP, waits for the next packet and is never
// shown when the input ends first or a new sequence starts. The display
// stage on its own, each picture told by its label, and the decoder on its
// own input (what the parser yields), which hands the stage what it needs.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "reconstruction/display.h"
#include "reconstruction/mpeg4/mpeg4_decoder.h"
#include "reconstruction/mpeg4/mpeg4_display_order.h"
#include "syntax/tool_tables.h"

namespace {

using namespace inspect::mpeg4;

// Each picture shown as its type and the label in its first sample.
class Labels : public decode::FrameSink {
public:
    void picture(const decode::Picture &pic, const decode::FrameInfo &info) override
    {
        EXPECT_EQ(info.index, count++) << "pictures are numbered in display order";
        if (!shown.empty())
            shown += ' ';
        shown += info.type;
        shown += std::to_string(pic.y.at(0, 0)[0]);
    }
    std::string shown;
    int count = 0;
};

// Plays events through the display stage and returns what it shows: "|" a
// packet, "||" a packet that starts a sequence, "N" a VOP that is not coded,
// "P3" a coded VOP of type P whose picture has label 3. The end of the
// events is the end of the input.
std::string play(bool packedMark, const char *events)
{
    Labels labels;
    decode::DecodeContext ctx{&labels, nullptr, false};
    decode::Display display(ctx);
    decode::mpeg4::DisplayOrder order(display);
    if (packedMark)
        order.userData("DivX503b1393p");
    std::istringstream in(events);
    for (std::string e; in >> e;) {
        if (e == "|" || e == "||") {
            order.packet(e == "||");
            continue;
        }
        order.vop(e == "N" ? 'P' : e[0]);
        if (e == "N")
            continue;
        auto p = std::make_shared<decode::mpeg4::DecodedPicture>();
        p->type = e[0];
        p->pic.allocate(16, 16);
        p->pic.y.at(0, 0)[0] = static_cast<uint8_t>(std::stoi(e.substr(1)));
        order.picture(std::move(p));
    }
    order.flush();
    return labels.shown;
}

TEST(Mpeg4DisplayOrder, DecodingOrderToDisplayOrder)
{
    struct Case {
        const char *name;
        bool mark;
        const char *events, *shown;
    };
    for (const Case &c : {
             Case{"one VOP a packet", false, "|| I0 | P3 | B1 | B2 | S6 | B4 | B5",
                  "I0 B1 B2 P3 B4 B5 S6"},
             Case{"B-VOPs packed, no mark", false, "|| I0 | P3 B1 | B2", "I0 B1 B2 P3"},
             Case{"packed, placeholders", true, "|| I0 | P3 B1 | N | P6 B4 | N", "I0 B1 P3 B4 P6"},
             Case{"packed, the input ends", true, "|| I0 | P3 B1", "I0 P3"},
             Case{"packed, a B-VOP after a kept one", true, "|| I0 | P3 B1 | B2", "I0 B1 P3"},
             Case{"packed, a new sequence", true, "|| I0 | P3 B1 || I7", "I0 P3 I7"},
             Case{"packed, a new sequence forgets the kept packet", true,
                  "|| I0 | P3 B1 || I7 P9 B8", "I0 P3 I7 B8 P9"},
             Case{"packed, an I-VOP second", true, "|| I0 | P3 I6 B4", "I0 P3 I6"},
             Case{"packed, a P-VOP second", true, "|| I0 | P3 P6 B4", "I0 P3 B4 P6"},
         })
        EXPECT_EQ(play(c.mark, c.events), c.shown) << c.name << ": " << c.events;
}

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

TEST(Mpeg4Packed, DecoderKeepsBVopsForTheNextPacketOnly)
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
