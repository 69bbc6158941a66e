// LZMA decoding, as ZIP method 14 stores it: a raw LZMA stream (the first
// version of the format, no container) behind a 9-byte header.
//
// The decoder knows nothing of files, archives or messages. Its caller owns
// every buffer: the decoder record (with its probabilities, about 28 KiB:
// allocate it, never put it on the stub's stack) and the window, the
// dictionary that matches copy from and that the output is decoded into.
//
// Input: the caller points next and end at a piece of the stream (any size,
// the walker's 64 KiB reads or single bytes) and sets lastPiece with the
// piece that ends the entry's data. The decoder takes what it needs and
// returns NEED_INPUT when the piece is used up; bytes at the end of a piece
// that start an unfinished symbol are kept in the record until the next
// piece comes.
//
// Output: each call decodes into the window from outPos on; the new bytes
// are window[outStart, outPos) when it returns OK (the window's end was
// reached: take them and call again, the next call starts at its front),
// NEED_INPUT or DONE. The window wraps around: the last windowSize bytes
// decoded stay in it for matches to refer to.
//
// At DONE the stream took every byte handed over before next, except the
// tailCount bytes the record still holds: bytes after the stream are left.
// After DONE or a failure, start the next stream with LzmaStart. Sizes are
// 32-bit, as in a ZIP archive without its 64-bit extension.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum LzmaResult : int {
    LZMA_DEC_OK = 0,          // the window's end was reached: take the new bytes, call again
    LZMA_DEC_NEED_INPUT = 1,  // the piece is used up: take the new bytes, hand over the next
    LZMA_DEC_DONE = 2,        // the stream ended at the entry's size: take the last bytes
    // Failures; every later call returns the same code.
    LZMA_DEC_BAD_PROPERTIES = 3,  // header size not 5, lc/lp/pb out of range, lc + lp > 4
    LZMA_DEC_BAD_DATA = 4,        // first byte not zero, a distance before the first byte, the
                                  // range coder not at its end when the stream is
    LZMA_DEC_TRUNCATED = 5,       // the input ended inside the stream
    LZMA_DEC_TOO_LONG = 6,        // output past the entry's size (with a marker: none after it)
    LZMA_DEC_TOO_SHORT = 7,       // the end marker before the entry's size
    LZMA_DEC_STRAY_MARKER = 8,    // an end marker in a stream said to have none
    LZMA_DEC_SMALL_WINDOW = 9,    // the caller's window is smaller than LzmaWindowSize asked for
};

enum : unsigned {
    LZMA_HEADER_SIZE = 9,        // version (2 bytes), properties size (2 bytes, 5), properties
    LZMA_PROPERTIES_SIZE = 5,    // lc/lp/pb in one byte, dictionary size (4 bytes)
    LZMA_WINDOW_MINIMUM = 4096,  // the smallest window, whatever the sizes
    // lc + lp is at most 4, the bound the common encoders never exceed (and
    // liblzma's own): 0x300 literal probabilities for each of up to 16 contexts.
    LZMA_MAX_LCLP = 4,
    LZMA_PROBABILITIES = 1846 + (0x300u << LZMA_MAX_LCLP),
    // Input one symbol may read at most (20 bytes), with the normalisation
    // at the end of the stream: a piece's last bytes wait in `tail` for the
    // next piece when fewer than this are left.
    LZMA_INPUT_MARGIN = 24,
};

struct LzmaProperties {
    unsigned lc, lp, pb;      // literal context bits, literal position bits, position bits
    uint32_t dictionarySize;  // as the encoder wrote it
};

struct LzmaDecoder {
    // Input, set by the caller before each call.
    const uint8_t* next;
    const uint8_t* end;
    bool lastPiece;

    // Output: the window and the bytes the last call decoded into it.
    uint8_t* window;
    uint32_t windowSize;  // the size LzmaWindowSize gave: matches reach back no further
    uint32_t outStart;
    uint32_t outPos;

    // The decoder's own state.
    uint32_t range, code;
    uint32_t rep0, rep1, rep2, rep3;  // the last four distances, less one
    unsigned state;                   // what the last symbols were (0..11)
    uint32_t remaining;               // bytes still to decode
    uint32_t pending;                 // bytes of a match not yet copied (it met the window's end)
    unsigned lc, lpMask, pbMask;
    bool endMarker;  // the stream ends with a marker (ZIP flag bit 1)
    bool wrapped;    // the window has been filled once: all of it is history
    uint8_t startBytes;  // bytes of the range coder's start taken (5 in all)
    uint8_t tailCount;   // bytes in `tail`: kept from earlier pieces, not yet used
    int failure;         // the failure code once the stream failed, else 0
    uint8_t tail[3 * LZMA_INPUT_MARGIN];
    uint16_t probabilities[LZMA_PROBABILITIES];
};

// Reads the 9-byte header of a method-14 entry (the version is not
// checked); returns LZMA_DEC_OK or LZMA_DEC_BAD_PROPERTIES.
int LzmaReadHeader(const uint8_t* header, LzmaProperties* properties);

// Reads the 5 property bytes; returns LZMA_DEC_OK or LZMA_DEC_BAD_PROPERTIES.
int LzmaReadProperties(const uint8_t* bytes, LzmaProperties* properties);

// The window an entry of `size` bytes needs: the dictionary or the size,
// whichever is smaller, at least LZMA_WINDOW_MINIMUM, rounded up to a
// multiple of 16 (at most 0xFFFFFFF0).
uint32_t LzmaWindowSize(const LzmaProperties* properties, uint32_t size);

// Starts a stream that decodes to `size` bytes, ending with a marker or not
// (`endMarker`), into `window` (`windowBytes` bytes, at least what
// LzmaWindowSize asks for). Returns LZMA_DEC_OK, or a failure that
// LzmaDecode will return too.
int LzmaStart(LzmaDecoder* d, const LzmaProperties* properties, uint32_t size, bool endMarker, uint8_t* window,
              size_t windowBytes);

// Decodes what the piece [next, end) allows; returns an LzmaResult.
int LzmaDecode(LzmaDecoder* d);
