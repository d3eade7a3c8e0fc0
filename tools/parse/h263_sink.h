// What the H.263 and H.263+ parser yields besides the report: the values of each
// picture's headers and macroblocks, for the decoder. Every callback has an
// empty default, so a consumer overrides what it uses.
#pragma once

namespace inspect::h263 {

class Sink {
public:
    virtual ~Sink() = default;
};

}  // namespace inspect::h263
