// The state of a raw deflate decoder (RFC 1951), shared by the decoder
// that takes one symbol at a time (inflate.h) and its fast loop
// (inflate_fast.h); inflate.h describes how a caller fills it in.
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
