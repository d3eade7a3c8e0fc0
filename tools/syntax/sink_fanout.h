// SPDX-License-Identifier: BSD-2-Clause
// A parser's values to both their receivers: the observer (the report)
// first, then the consumer (the decoder). Calls without allocation; a
// receiver that is not set is a sink that takes nothing. A callback that
// refuses its value fails the parse there with the sink's fault
// (a ParseError, caught inside the syntax room).
#pragma once

#include <string_view>

#include "syntax/bit_source.h"
#include "syntax/syntax_sink.h"

namespace inspect {

namespace mpeg4 {

class Fanout {
public:
    Fanout(Sink *observer, Sink *consumer)
        : observer_(observer ? *observer : none())
        , consumer_(consumer ? *consumer : none())
    {
    }
    void chunk(bool sequenceStart)
    {
        observer_.chunk(sequenceStart);
        consumer_.chunk(sequenceStart);
    }
    void userData(std::string_view text)
    {
        observer_.userData(text);
        consumer_.userData(text);
    }
    void layer(const LayerHeader &h)
    {
        observer_.layer(h);
        consumer_.layer(h);
    }
    void groupOfVop(const GovHeader &h)
    {
        observer_.groupOfVop(h);
        consumer_.groupOfVop(h);
    }
    void vop(const VopHeader &h)
    {
        if (!observer_.vop(h))
            fail(observer_.fault());
        if (!consumer_.vop(h))
            fail(consumer_.fault());
    }
    void packet(const PacketHeader &h)
    {
        observer_.packet(h);
        consumer_.packet(h);
    }
    void macroblock(const Macroblock &m)
    {
        if (!observer_.macroblock(m))
            fail(observer_.fault());
        if (!consumer_.macroblock(m))
            fail(consumer_.fault());
    }
    void vopEnd()
    {
        observer_.vopEnd();
        consumer_.vopEnd();
    }

private:
    static Sink &none()
    {
        static Sink sink;
        return sink;
    }
    Sink &observer_;
    Sink &consumer_;
};

}  // namespace mpeg4

namespace h263 {

class Fanout {
public:
    Fanout(Sink *observer, Sink *consumer)
        : observer_(observer ? *observer : none())
        , consumer_(consumer ? *consumer : none())
    {
    }
    void picture(const PictureHeader &h)
    {
        if (!observer_.picture(h))
            fail(observer_.fault());
        if (!consumer_.picture(h))
            fail(consumer_.fault());
    }
    void gob(const GobHeader &h)
    {
        observer_.gob(h);
        consumer_.gob(h);
    }
    void slice(const SliceHeader &h)
    {
        observer_.slice(h);
        consumer_.slice(h);
    }
    void macroblock(const Macroblock &m)
    {
        observer_.macroblock(m);
        consumer_.macroblock(m);
    }
    void pictureEnd()
    {
        observer_.pictureEnd();
        consumer_.pictureEnd();
    }

private:
    static Sink &none()
    {
        static Sink sink;
        return sink;
    }
    Sink &observer_;
    Sink &consumer_;
};

}  // namespace h263

namespace msmpeg4 {

class Fanout {
public:
    Fanout(Sink *observer, Sink *consumer)
        : observer_(observer ? *observer : none())
        , consumer_(consumer ? *consumer : none())
    {
    }
    void frame(const FrameHeader &h)
    {
        observer_.frame(h);
        consumer_.frame(h);
    }
    void macroblock(const Macroblock &m)
    {
        observer_.macroblock(m);
        consumer_.macroblock(m);
    }
    void frameEnd(const FrameEnd &e)
    {
        observer_.frameEnd(e);
        consumer_.frameEnd(e);
    }
    void droppedFrame(int index)
    {
        observer_.droppedFrame(index);
        consumer_.droppedFrame(index);
    }

private:
    static Sink &none()
    {
        static Sink sink;
        return sink;
    }
    Sink &observer_;
    Sink &consumer_;
};

}  // namespace msmpeg4

}  // namespace inspect
