// What the Microsoft MPEG-4 v3 parser yields besides the report: the values of each
// picture's headers and macroblocks, for the decoder. Every callback has an
// empty default, so a consumer overrides what it uses.
#pragma once

namespace inspect::msmpeg4 {

class Sink {
public:
    virtual ~Sink() = default;
};

}  // namespace inspect::msmpeg4
