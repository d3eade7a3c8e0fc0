// What the parsers yield besides the report, for the consumers that need the
// values (the decoder): one sink for each format, each in a header of its
// own. A parser calls its format's sink when one is set. A sink's callback
// may report a fault the parser cannot see with fail(); the parser records
// it as the frame's error.
#pragma once

#include "syntax/h263_sink.h"
#include "syntax/mpeg4_sink.h"
#include "syntax/msmpeg4_sink.h"

namespace inspect {

struct SyntaxSink {
    mpeg4::Sink *mpeg4 = nullptr;
    h263::Sink *h263 = nullptr;
    msmpeg4::Sink *msmpeg4 = nullptr;
};

// A sink that takes nothing: the inspector's report alone.
SyntaxSink &nullSink();

}  // namespace inspect
