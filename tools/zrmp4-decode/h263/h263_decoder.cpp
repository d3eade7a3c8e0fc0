/*
 * Keeps the context by reference, so it must outlive the decoder.
 */
#include "h263/h263_decoder.h"

namespace decode {

H263Decoder::H263Decoder(DecodeContext &ctx)
    : ctx_(ctx)
{
}

void H263Decoder::finish() {}

}  // namespace decode
