// The LZMA decoder: a range decoder driven by adaptive bit probabilities,
// literals and matches into a circular window. Symbols are decoded only
// while at least LZMA_INPUT_MARGIN bytes of input lie ahead, so no read in
// the symbol loop checks for the end of its input; a piece's last bytes go
// through the record's `tail`, topped up from the next piece.
//
// Format notes:
// - The range coder starts with a zero byte and four bytes of code; a first
//   byte that is not zero is bad data.
// - The stream ends after the entry's size, with no marker: the range coder
//   then takes the byte it may still need and its code must be zero. With a
//   marker (a match of distance 0xFFFFFFFF) the marker must come right at
//   the entry's size, and the code must be zero after it too.
// - A distance must lie within what was decoded and within the window, whose
//   size (LzmaWindowSize) is the dictionary's, at least 4 KiB, rounded up to
//   16 bytes (or the entry's size when that is smaller): as liblzma checks,
//   so the two accept the same streams.
// - Positions count from the stream's first byte; the window's size is a
//   multiple of 16, so its low bits serve for lp and pb.
// - The byte before the first reads as zero (the literal context).
//
// Built with SFX_LZMA_SMALL (the stub), the bit trees are loops; otherwise
// they are unrolled for speed.
#include "decode/lzma.h"

#include <string.h>

#include "decode/byte_order.h"

enum : unsigned {
    STATES = 12,
    POSITION_STATES = 16,  // 1 << pb at most
    LITERAL_STATES = 7,    // states below this follow a literal
    DISTANCE_SLOTS = 64,
    FIRST_MODELLED_SLOT = 4,
    FIRST_DIRECT_SLOT = 14,  // slots from here code their middle bits directly
    ALIGN_BITS = 4,
    MATCH_LENGTH_MIN = 2,

    // A length coder: two choice bits, then a 3-bit tree per position state
    // (lengths 2..9), another (10..17), or one 8-bit tree (18..273).
    LENGTH_CHOICE = 0,
    LENGTH_CHOICE2 = 1,
    LENGTH_LOW = 2,
    LENGTH_MID = LENGTH_LOW + POSITION_STATES * 8,
    LENGTH_HIGH = LENGTH_MID + POSITION_STATES * 8,
    LENGTH_PROBABILITIES = LENGTH_HIGH + 256,

    // The probabilities, in one array.
    IS_MATCH = 0,  // [state][position state]
    IS_REP = IS_MATCH + STATES * POSITION_STATES,
    IS_REP0 = IS_REP + STATES,
    IS_REP1 = IS_REP0 + STATES,
    IS_REP2 = IS_REP1 + STATES,
    IS_REP0_LONG = IS_REP2 + STATES,  // [state][position state]
    SLOT = IS_REP0_LONG + STATES * POSITION_STATES,  // [length state][64]
    SPECIAL = SLOT + 4 * DISTANCE_SLOTS,  // reverse trees of slots 4..13
    ALIGN = SPECIAL + 114,
    MATCH_LENGTH = ALIGN + (1 << ALIGN_BITS),
    REP_LENGTH = MATCH_LENGTH + LENGTH_PROBABILITIES,
    LITERAL = REP_LENGTH + LENGTH_PROBABILITIES,  // 0x300 for each literal context

    PROBABILITY_BITS = 11,
    PROBABILITY_HALF = 1 << (PROBABILITY_BITS - 1),
    MOVE_BITS = 5,
    RANGE_TOP = 1u << 24,
};
static_assert(LITERAL + (0x300u << LZMA_MAX_LCLP) == LZMA_PROBABILITIES, "probability layout");

// The range decoder: its range, its code, and the next input byte.
struct RangeDecoder {
    uint32_t range, code;
    const uint8_t* in;
};

#define NORMALIZE_RC(rc)                          \
    do {                                          \
        if ((rc)->range < RANGE_TOP) {            \
            (rc)->range <<= 8;                    \
            (rc)->code = ((rc)->code << 8) | *(rc)->in++; \
        }                                         \
    } while (0)

#ifdef SFX_LZMA_SMALL
// Small: each bit is a call, the trees are loops.
__attribute__((noinline)) static unsigned DecodeBit(RangeDecoder* rc, uint16_t* p) {
    NORMALIZE_RC(rc);
    uint32_t bound = (rc->range >> PROBABILITY_BITS) * *p;
    if (rc->code < bound) {
        rc->range = bound;
        *p = (uint16_t)(*p + (((1u << PROBABILITY_BITS) - *p) >> MOVE_BITS));
        return 0;
    }
    rc->range -= bound;
    rc->code -= bound;
    *p = (uint16_t)(*p - (*p >> MOVE_BITS));
    return 1;
}

// A tree of n bits (n >= 1): the low half of the result is the symbol
// (1 << n plus the value, highest bit first), the high half the value read
// lowest bit first. One loop serves both kinds of tree.
static uint64_t DecodeTree(RangeDecoder* rc, uint16_t* probs, unsigned n) {
    unsigned symbol = 1;
    uint32_t reversed = 0;
    for (unsigned i = 0; i < n; i++) {
        unsigned bit = DecodeBit(rc, probs + symbol);
        symbol += symbol + bit;
        reversed |= bit << i;
    }
    return (uint64_t)reversed << 32 | symbol;
}

__attribute__((noinline)) static void Normalize(RangeDecoder* rc) { NORMALIZE_RC(rc); }

#define NORMALIZE() Normalize(&rc)
#define IF_ZERO(p) if (DecodeBit(&rc, p) == 0)
#define ZERO(p) ((void)0)
#define ONE(p) ((void)0)
#define TREE(probs, n, symbol) (symbol = (unsigned)DecodeTree(&rc, probs, n))
#define REVERSE_TREE(probs, n, value) (value += (uint32_t)(DecodeTree(&rc, probs, n) >> 32))
#else
// Fast: the range decoder stays in registers, each bit inline, the trees
// unrolled. A bit is read by IF_ZERO(p) { ZERO(p); ... } else { ONE(p); ... }.
#define NORMALIZE() NORMALIZE_RC(&rc)
#define IF_ZERO(p)                                     \
    NORMALIZE();                                       \
    bound = (rc.range >> PROBABILITY_BITS) * *(p);     \
    if (rc.code < bound)
#define ZERO(p) (rc.range = bound, *(p) = (uint16_t)(*(p) + (((1u << PROBABILITY_BITS) - *(p)) >> MOVE_BITS)))
#define ONE(p) (rc.range -= bound, rc.code -= bound, *(p) = (uint16_t)(*(p) - (*(p) >> MOVE_BITS)))

// One bit of a tree at probs[symbol]: symbol takes it as its lowest bit.
#define TREE_BIT(probs, symbol)                \
    do {                                       \
        uint16_t* bp_ = (probs) + (symbol);    \
        IF_ZERO(bp_) {                         \
            ZERO(bp_);                         \
            symbol += symbol;                  \
        } else {                               \
            ONE(bp_);                          \
            symbol += symbol + 1;              \
        }                                      \
    } while (0)

// A tree of n bits: symbol ends as 1 << n plus the value.
#define TREE(probs, n, symbol)                                                          \
    do {                                                                                \
        symbol = 1;                                                                     \
        _Pragma("GCC unroll 8") for (unsigned i_ = 0; i_ < (n); i_++) TREE_BIT(probs, symbol); \
    } while (0)

// A tree of n bits read lowest bit first, added to value.
#define REVERSE_TREE(probs, n, value)                          \
    do {                                                       \
        unsigned node_ = 1;                                    \
        _Pragma("GCC unroll 8") for (unsigned i_ = 0; i_ < (n); i_++) { \
            uint16_t* bp_ = (probs) + node_;                   \
            IF_ZERO(bp_) {                                     \
                ZERO(bp_);                                     \
                node_ += node_;                                \
            } else {                                           \
                ONE(bp_);                                      \
                node_ += node_ + 1;                            \
                value += 1u << i_;                             \
            }                                                  \
        }                                                      \
    } while (0)
#endif

// Copies n bytes (n >= 1) from distance + 1 back to w[pos]; the source may
// wrap around the window's end, the destination does not.
static inline void CopyMatch(uint8_t* w, uint32_t windowSize, uint32_t pos, uint32_t distance, uint32_t n) {
    uint32_t from = pos - distance - 1;
    if (pos <= distance) from += windowSize;
#ifndef SFX_LZMA_SMALL
    if (from < pos && pos - from >= n) {
        // Apart and in one piece; most matches are short, and for those a
        // call costs more than the copy.
        if (n > 16) {
            memcpy(w + pos, w + from, n);
            return;
        }
        do w[pos++] = w[from++];
        while (--n != 0);
        return;
    }
#endif
    // Overlapping (a repeated pattern) or wrapping, or the small build: a
    // byte at a time.
    do {
        w[pos++] = w[from++];
        if (from == windowSize) from = 0;
    } while (--n != 0);
}

static int Fail(LzmaDecoder* d, int failure) {
    d->failure = failure;
    return failure;
}

// Decodes symbols while each starts before inLimit (with LZMA_INPUT_MARGIN
// bytes readable from there) and the window has room. Returns
// LZMA_DEC_NEED_INPUT at inLimit, LZMA_DEC_OK at the window's end,
// LZMA_DEC_DONE at the stream's end, or a failure; leaves the state in d.
static int DecodeSymbols(LzmaDecoder* d, const uint8_t** input, const uint8_t* inLimit) {
    RangeDecoder rc = {d->range, d->code, *input};
#ifdef SFX_LZMA_SMALL
// Small: the decoder's state is used where it lies in the record, which
// spills no registers and copies nothing back.
#define STATE_VARIABLE(type, name, field) type& name = d->field
#else
// Fast: in locals, so that the compiler keeps what it can in registers.
#define STATE_VARIABLE(type, name, field) type name = d->field
    uint32_t bound;
#endif
    STATE_VARIABLE(uint32_t, rep0, rep0);
    STATE_VARIABLE(uint32_t, rep1, rep1);
    STATE_VARIABLE(uint32_t, rep2, rep2);
    STATE_VARIABLE(uint32_t, rep3, rep3);
    STATE_VARIABLE(unsigned, state, state);
    STATE_VARIABLE(uint8_t* const, w, window);
    STATE_VARIABLE(const uint32_t, windowSize, windowSize);
    STATE_VARIABLE(const unsigned, lc, lc);
    STATE_VARIABLE(const unsigned, lpMask, lpMask);
    STATE_VARIABLE(const unsigned, pbMask, pbMask);
    uint16_t* const probs = d->probabilities;
    const uint32_t start = d->outPos;
    uint32_t pos = start;
    // The output stops at the window's end, or at the entry's size.
    const bool sizeEndsHere = d->remaining <= windowSize - pos;
    const uint32_t limit = sizeEndsHere ? pos + d->remaining : windowSize;
    int result = LZMA_DEC_NEED_INPUT;

    while (rc.in < inLimit) {
        if (pos == limit) {
            if (!sizeEndsHere) {
                result = LZMA_DEC_OK;
                break;
            }
            if (!d->endMarker) {
                NORMALIZE();
                result = rc.code == 0 ? LZMA_DEC_DONE : LZMA_DEC_BAD_DATA;
                break;
            }
            // The next symbol must be the marker.
        }
        const unsigned posState = pos & pbMask;
        uint16_t* p = probs + IS_MATCH + state * POSITION_STATES + posState;
        IF_ZERO(p) {
            ZERO(p);
            if (pos == limit) {
                result = LZMA_DEC_TOO_LONG;
                break;
            }
            unsigned previous = w[(pos ? pos : windowSize) - 1];
            uint16_t* literal = probs + LITERAL + 0x300 * (((pos & lpMask) << lc) + (previous >> (8 - lc)));
            unsigned symbol = 1;
            if (state < LITERAL_STATES) {
                TREE(literal, 8, symbol);
            } else {
                // While the bits agree with the byte at the last distance,
                // they have their own probabilities.
                uint32_t from = pos - rep0 - 1;
                if (pos <= rep0) from += windowSize;
                unsigned matchByte = w[from];
                unsigned agree = 0x100;
                do {
                    matchByte += matchByte;
                    unsigned bit = agree;
                    agree &= matchByte;
                    uint16_t* bp = literal + agree + bit + symbol;
                    IF_ZERO(bp) {
                        ZERO(bp);
                        symbol += symbol;
                        agree ^= bit;
                    } else {
                        ONE(bp);
                        symbol += symbol + 1;
                    }
                } while (symbol < 0x100);
            }
            w[pos++] = (uint8_t)symbol;
            state = state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
            continue;
        }
        ONE(p);
        uint16_t* length;
        p = probs + IS_REP + state;
        IF_ZERO(p) {
            ZERO(p);
            rep3 = rep2;
            rep2 = rep1;
            rep1 = rep0;
            state = state < LITERAL_STATES ? 7 : 10;
            length = probs + MATCH_LENGTH;
        } else {
            ONE(p);
            if (pos == 0 && !d->wrapped) {  // nothing to repeat yet
                result = LZMA_DEC_BAD_DATA;
                break;
            }
            p = probs + IS_REP0 + state;
            IF_ZERO(p) {
                ZERO(p);
                p = probs + IS_REP0_LONG + state * POSITION_STATES + posState;
                IF_ZERO(p) {
                    ZERO(p);
                    // One byte from the last distance.
                    if (pos == limit) {
                        result = LZMA_DEC_TOO_LONG;
                        break;
                    }
                    uint32_t from = pos - rep0 - 1;
                    if (pos <= rep0) from += windowSize;
                    w[pos++] = w[from];
                    state = state < LITERAL_STATES ? 9 : 11;
                    continue;
                }
                ONE(p);
            } else {
                ONE(p);
                uint32_t distance;
                p = probs + IS_REP1 + state;
                IF_ZERO(p) {
                    ZERO(p);
                    distance = rep1;
                } else {
                    ONE(p);
                    p = probs + IS_REP2 + state;
                    IF_ZERO(p) {
                        ZERO(p);
                        distance = rep2;
                    } else {
                        ONE(p);
                        distance = rep3;
                        rep3 = rep2;
                    }
                    rep2 = rep1;
                }
                rep1 = rep0;
                rep0 = distance;
            }
            state = state < LITERAL_STATES ? 8 : 11;
            length = probs + REP_LENGTH;
        }

        unsigned len, symbol;
        IF_ZERO(length + LENGTH_CHOICE) {
            ZERO(length + LENGTH_CHOICE);
            TREE(length + LENGTH_LOW + posState * 8, 3, symbol);
            len = symbol - 8 + MATCH_LENGTH_MIN;
        } else {
            ONE(length + LENGTH_CHOICE);
            IF_ZERO(length + LENGTH_CHOICE2) {
                ZERO(length + LENGTH_CHOICE2);
                TREE(length + LENGTH_MID + posState * 8, 3, symbol);
                len = symbol - 8 + MATCH_LENGTH_MIN + 8;
            } else {
                ONE(length + LENGTH_CHOICE2);
                TREE(length + LENGTH_HIGH, 8, symbol);
                len = symbol - 256 + MATCH_LENGTH_MIN + 16;
            }
        }

        if (length == probs + MATCH_LENGTH) {
            // A new distance: a slot by the length, then its low bits.
            unsigned lengthState = len < MATCH_LENGTH_MIN + 3 ? len - MATCH_LENGTH_MIN : 3;
            TREE(probs + SLOT + lengthState * DISTANCE_SLOTS, 6, symbol);
            unsigned slot = symbol - DISTANCE_SLOTS;
            uint32_t distance = slot;
            if (slot >= FIRST_MODELLED_SLOT) {
                unsigned lowBits = (slot >> 1) - 1;
                distance = 2 | (slot & 1);
                if (slot < FIRST_DIRECT_SLOT) {
                    distance <<= lowBits;
                    uint16_t* special = probs + SPECIAL - 1 + (distance - slot);
                    REVERSE_TREE(special, lowBits, distance);
                } else {
                    for (unsigned n = lowBits - ALIGN_BITS; n != 0; n--) {
                        NORMALIZE();
                        rc.range >>= 1;
                        rc.code -= rc.range;
                        uint32_t below = 0 - (rc.code >> 31);  // all ones when the bit is 0
                        rc.code += rc.range & below;
                        distance = (distance << 1) + below + 1;
                    }
                    distance <<= ALIGN_BITS;
                    REVERSE_TREE(probs + ALIGN, ALIGN_BITS, distance);
                    if (distance == 0xFFFFFFFF) {
                        if (!d->endMarker) result = LZMA_DEC_STRAY_MARKER;
                        else if (pos != limit) result = LZMA_DEC_TOO_SHORT;
                        else {
                            NORMALIZE();
                            result = rc.code == 0 ? LZMA_DEC_DONE : LZMA_DEC_BAD_DATA;
                        }
                        break;
                    }
                }
            }
            if (distance >= (d->wrapped ? windowSize : pos)) {
                result = LZMA_DEC_BAD_DATA;
                break;
            }
            rep0 = distance;
        }

        if (pos == limit) {
            result = LZMA_DEC_TOO_LONG;
            break;
        }
        uint32_t room = limit - pos;
        uint32_t n = len < room ? len : room;
        CopyMatch(w, windowSize, pos, rep0, n);
        pos += n;
        if (n < len) {
            // The rest goes to the window's front on the next call.
            d->pending = len - n;
            if (sizeEndsHere) {
                result = LZMA_DEC_TOO_LONG;
                break;
            }
        }
    }

    *input = rc.in;
    d->range = rc.range;
    d->code = rc.code;
    d->rep0 = rep0;
    d->rep1 = rep1;
    d->rep2 = rep2;
    d->rep3 = rep3;
    d->state = state;
    d->remaining -= pos - start;
    d->outPos = pos;
    if (result > LZMA_DEC_DONE) d->failure = result;
    return result;
}

int LzmaReadProperties(const uint8_t* bytes, LzmaProperties* properties) {
    unsigned b = bytes[0];
    if (b >= 9 * 5 * 5) return LZMA_DEC_BAD_PROPERTIES;
    properties->lc = b % 9;
    b /= 9;
    properties->lp = b % 5;
    properties->pb = b / 5;
    properties->dictionarySize = ReadU32(bytes + 1);
    return properties->lc + properties->lp > LZMA_MAX_LCLP ? LZMA_DEC_BAD_PROPERTIES : LZMA_DEC_OK;
}

int LzmaReadHeader(const uint8_t* header, LzmaProperties* properties) {
    if (ReadU16(header + 2) != LZMA_PROPERTIES_SIZE) return LZMA_DEC_BAD_PROPERTIES;
    return LzmaReadProperties(header + 4, properties);
}

uint32_t LzmaWindowSize(const LzmaProperties* properties, uint32_t size) {
    uint32_t n = properties->dictionarySize < size ? properties->dictionarySize : size;
    if (n < LZMA_WINDOW_MINIMUM) n = LZMA_WINDOW_MINIMUM;
    if (n > 0xFFFFFFF0u) n = 0xFFFFFFF0u;
    return (n + 15) & ~15u;
}

int LzmaStart(LzmaDecoder* d, const LzmaProperties* properties, uint32_t size, bool endMarker, uint8_t* window,
              size_t windowBytes) {
    memset(d, 0, offsetof(LzmaDecoder, probabilities));
    if (properties->lc + properties->lp > LZMA_MAX_LCLP || properties->pb > 4)
        return Fail(d, LZMA_DEC_BAD_PROPERTIES);
    uint32_t windowSize = LzmaWindowSize(properties, size);
    if (windowBytes < windowSize) return Fail(d, LZMA_DEC_SMALL_WINDOW);
    d->window = window;
    d->windowSize = windowSize;
    window[windowSize - 1] = 0;  // the byte before the first
    d->range = 0xFFFFFFFF;
    d->remaining = size;
    d->endMarker = endMarker;
    d->lc = properties->lc;
    d->lpMask = (1u << properties->lp) - 1;
    d->pbMask = (1u << properties->pb) - 1;
    unsigned count = LITERAL + (0x300u << (properties->lc + properties->lp));
    for (unsigned i = 0; i < count; i++) d->probabilities[i] = PROBABILITY_HALF;
    return LZMA_DEC_OK;
}

int LzmaDecode(LzmaDecoder* d) {
    if (d->outPos == d->windowSize) {
        d->outPos = 0;
        d->wrapped = true;
    }
    d->outStart = d->outPos;
    if (d->failure) return d->failure;

    // The range coder's start: a zero, then four bytes of code.
    while (d->startBytes < 5) {
        if (d->next == d->end) return d->lastPiece ? Fail(d, LZMA_DEC_TRUNCATED) : LZMA_DEC_NEED_INPUT;
        uint8_t b = *d->next++;
        if (d->startBytes++ == 0 && b != 0) return Fail(d, LZMA_DEC_BAD_DATA);
        d->code = d->code << 8 | b;
    }

    // The rest of a match that met the window's end.
    if (d->pending) {
        if (d->pending > d->remaining) return Fail(d, LZMA_DEC_TOO_LONG);
        CopyMatch(d->window, d->windowSize, d->outPos, d->rep0, d->pending);
        d->outPos += d->pending;
        d->remaining -= d->pending;
        d->pending = 0;
    }

    for (;;) {
        size_t left = (size_t)(d->end - d->next);
        int result;
        if (d->tailCount == 0 && left >= LZMA_INPUT_MARGIN) {
            result = DecodeSymbols(d, &d->next, d->end - (LZMA_INPUT_MARGIN - 1));
            if (result != LZMA_DEC_NEED_INPUT) return result;
            continue;
        }
        // Through the tail: the bytes kept from before, then the piece's
        // first ones. Symbols that start in the kept bytes are decoded
        // there; once past them, decoding goes on in the piece itself.
        unsigned kept = d->tailCount;
        unsigned copied = left < LZMA_INPUT_MARGIN ? (unsigned)left : LZMA_INPUT_MARGIN;
        memcpy(d->tail + kept, d->next, copied);
        unsigned real = kept + copied;
        bool final = d->lastPiece && copied == left;
        if (!final && real < LZMA_INPUT_MARGIN) {
            d->tailCount = (uint8_t)real;
            d->next += copied;
            return LZMA_DEC_NEED_INPUT;
        }
        // After the last byte of the data, zeros: a symbol that reads them
        // ran past the end.
        memset(d->tail + real, 0, LZMA_INPUT_MARGIN);
        unsigned stop = real + 1;
        if (!final) stop = kept < real - (LZMA_INPUT_MARGIN - 1) ? kept : real - (LZMA_INPUT_MARGIN - 1);
        const uint8_t* in = d->tail;
        result = DecodeSymbols(d, &in, d->tail + stop);
        unsigned used = (unsigned)(in - d->tail);
        if (used > real) return Fail(d, LZMA_DEC_TRUNCATED);
        // Past the kept bytes: on in the piece. Short of them: the rest stay
        // (when too little of the piece is left to go on, the next round
        // keeps all of it).
        if (used >= kept) {
            d->next += used - kept;
            used = kept;
        }
        memmove(d->tail, d->tail + used, kept - used);
        d->tailCount = (uint8_t)(kept - used);
        if (result != LZMA_DEC_NEED_INPUT) return result;
    }
}
