// What the parsers yield besides the report, for the consumers that need the
// values (the decoder): one sink with a part for each format, each part in a
// header of its own.
#pragma once

#include "h263_sink.h"
#include "mpeg4_sink.h"
#include "msmpeg4_sink.h"

namespace inspect {

class SyntaxSink : public mpeg4::Sink, public h263::Sink, public msmpeg4::Sink {
public:
    ~SyntaxSink() override = default;
};

// A sink that takes nothing: the inspector's report alone.
SyntaxSink &nullSink();

}  // namespace inspect
