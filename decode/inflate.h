// Raw deflate decoding (RFC 1951).
//
// The decoder knows nothing of files, archives or messages: its caller
// feeds it input and drains its output through an Inflater.
//
// Input: the bytes [next, end). When they are used up the decoder calls
// refill, which points next and end at the bytes that follow and returns
// false at the end of the data.
//
// Output: the decoder writes straight into `area` (areaSize bytes, with
// INFLATE_AREA_SLACK more behind them that fast copies may scribble on).
// The area holds the last 32 KiB decoded, which matches refer to, and the
// bytes decoded since the last drain. When it fills, the decoder hands the
// new bytes to drain in one piece and moves the last 32 KiB to its start.
// At the end of a stream everything left is drained.
//
// Both callbacks may leave through the error trap (a read or write that
// fails, the user's abort): the decoder holds no resources of its own.
#pragma once

#include "decode/inflater.h"

// Decodes one whole stream; returns an InflateResult. A failure leaves at
// once: the bytes decoded since the last drain are not drained. At the end
// the bit buffer holds only the unused bits of the last byte taken: whole
// bytes read ahead are given back to the input, as far as it still holds
// them.
int InflateStream(Inflater* z);
