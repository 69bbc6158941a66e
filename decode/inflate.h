// Raw deflate decoding (RFC 1951) through the 32 KiB window.
#pragma once

#include "startup/sfx_context.h"

enum InflateResult : int {
    INFLATE_OK = 0,
    INFLATE_DATA_ERROR = 1,       // a malformed stream
    INFLATE_BAD_CODE = 2,         // block type 3, or an over-subscribed code
};

// Decodes one whole stream from NextByte, handing every decoded byte to the
// output side through FlushWindow. Returns an InflateResult.
int InflateStream();

// Hands the first `count` bytes of the window to the output side.
void FlushWindow(unsigned count);
