/*
 * Holds a reference to the context, which must outlive the decoder.
 */
#include "mpeg4/mpeg4_decoder.h"

namespace decode {

Mpeg4Decoder::Mpeg4Decoder(DecodeContext &ctx)
    : ctx_(ctx)
{
}

void Mpeg4Decoder::finish() {}

}  // namespace decode
