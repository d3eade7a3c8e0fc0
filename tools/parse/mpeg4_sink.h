// What the MPEG-4 Visual parser yields besides the report: the values of each
// picture's headers and macroblocks, for the decoder. Every callback has an
// empty default, so a consumer overrides what it uses.
#pragma once

namespace inspect::mpeg4 {

class Sink {
public:
    virtual ~Sink() = default;
};

}  // namespace inspect::mpeg4
