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

#include <stddef.h>
#include <stdint.h>

struct InflateTables;

enum InflateResult : int {
    INFLATE_OK = 0,          // the stream ended with its last block
    INFLATE_DATA_ERROR = 1,  // a malformed stream, or one cut short
    INFLATE_BAD_CODE = 2,    // block type 3, or an over-subscribed code
};

enum : unsigned {
    INFLATE_HISTORY = 32768,
    INFLATE_AREA_SLACK = 64,
    // The smallest area that works: the history and room for a long match.
    INFLATE_AREA_MINIMUM = INFLATE_HISTORY + 1024,
};

struct Inflater {
    const uint8_t* next;
    const uint8_t* end;
    bool (*refill)(Inflater* z);

    uint8_t* area;
    size_t areaSize;
    void (*drain)(Inflater* z, const uint8_t* data, size_t count);

    InflateTables* tables;  // the caller's, reused from stream to stream
    void* user;             // for the callbacks

    // The decoder's own state, which it leaves behind for a look afterwards.
    const uint8_t* inputStart;  // the first byte of the input piece in use
    uint8_t* out;            // where the next byte goes
    uint8_t* drained;        // bytes from here to out were not yet drained
    uint32_t bitBuffer;      // bits taken from the input and not yet used
    unsigned bitCount;
    unsigned phantomBytes;   // zero bytes made up beyond the end of the data
};

// Decodes one whole stream; returns an InflateResult. A failure leaves at
// once: the bytes decoded since the last drain are not drained. At the end
// the bit buffer holds only the unused bits of the last byte taken: whole
// bytes read ahead are given back to the input, as far as it still holds
// them.
int InflateStream(Inflater* z);
