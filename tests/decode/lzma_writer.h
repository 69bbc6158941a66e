// Streams built symbol by symbol: a small LZMA encoder that writes exactly
// the literals, matches and markers a test names, with the format's own
// models, so that a test can make what no encoder writes (a match before
// the first byte, a marker in the middle).
#pragma once

#include <stdint.h>

#include <vector>

class LzmaWriter {
public:
    LzmaWriter(unsigned lc = 3, unsigned lp = 0, unsigned pb = 2) : lc_(lc), lpMask_((1u << lp) - 1), pbMask_((1u << pb) - 1) {
        literal_.assign(0x300u << (lc + lp), 1024);
        Fill(isMatch_[0], 12 * 16), Fill(isRep_, 12), Fill(isRep0_, 12), Fill(isRep1_, 12), Fill(isRep2_, 12);
        Fill(isRep0Long_[0], 12 * 16), Fill(slot_[0], 4 * 64), Fill(special_, 115), Fill(align_, 16);
    }

    LzmaWriter& Literal(uint8_t byte) {
        unsigned posState = Pos() & pbMask_;
        Bit(isMatch_[state_][posState], 0);
        unsigned previous = history_.empty() ? 0 : history_.back();
        uint16_t* probs = &literal_[0x300 * (((Pos() & lpMask_) << lc_) + (previous >> (8 - lc_)))];
        unsigned symbol = 1;
        bool agree = state_ >= 7;
        unsigned matchByte = agree ? At(reps_[0]) : 0;
        for (int i = 7; i >= 0; i--) {
            unsigned bit = (byte >> i) & 1, matchBit = (matchByte >> i) & 1;
            Bit(probs[agree ? 0x100 + (matchBit << 8) + symbol : symbol], bit);
            symbol = symbol * 2 + bit;
            if (bit != matchBit) agree = false;
        }
        history_.push_back(byte);
        state_ = state_ < 4 ? 0 : state_ < 10 ? state_ - 3 : state_ - 6;
        return *this;
    }
    LzmaWriter& Literals(const char* text) {
        while (*text) Literal((uint8_t)*text++);
        return *this;
    }

    // A match of `length` bytes from distance + 1 back (distance 0xFFFFFFFF
    // with length 2 is the end marker).
    LzmaWriter& Match(uint32_t distance, unsigned length) {
        unsigned posState = Pos() & pbMask_;
        Bit(isMatch_[state_][posState], 1);
        Bit(isRep_[state_], 0);
        Length(matchLength_, length, posState);
        state_ = state_ < 7 ? 7 : 10;
        unsigned slot = distance;
        if (distance >= 4) {
            unsigned top = 31;
            while (!(distance >> top)) top--;
            slot = 2 * top + ((distance >> (top - 1)) & 1);
        }
        unsigned lengthState = length < 5 ? length - 2 : 3;
        Tree(slot_[lengthState], 6, slot);
        if (slot >= 4) {
            unsigned lowBits = (slot >> 1) - 1;
            uint32_t base = (2 | (slot & 1)) << lowBits;
            uint32_t reduced = distance - base;
            if (slot < 14) {
                Reverse(special_ + (base - slot), lowBits, reduced);  // one before the slot's tree
            } else {
                Direct(reduced >> 4, lowBits - 4);
                Reverse(align_, 4, reduced & 15);
            }
        }
        reps_[3] = reps_[2];
        reps_[2] = reps_[1];
        reps_[1] = reps_[0];
        reps_[0] = distance;
        if (distance != 0xFFFFFFFF) Copy(length);
        return *this;
    }
    LzmaWriter& Marker() { return Match(0xFFFFFFFF, 2); }

    // A match at the distance of an earlier one (0: the last, up to 3).
    LzmaWriter& Rep(unsigned which, unsigned length) {
        unsigned posState = Pos() & pbMask_;
        Bit(isMatch_[state_][posState], 1);
        Bit(isRep_[state_], 1);
        if (which == 0) {
            Bit(isRep0_[state_], 0);
            Bit(isRep0Long_[state_][posState], 1);
        } else {
            Bit(isRep0_[state_], 1);
            Bit(isRep1_[state_], which > 1);
            if (which > 1) Bit(isRep2_[state_], which > 2);
            uint32_t distance = reps_[which];
            for (unsigned i = which; i > 0; i--) reps_[i] = reps_[i - 1];
            reps_[0] = distance;
        }
        Length(repLength_, length, posState);
        state_ = state_ < 7 ? 8 : 11;
        Copy(length);
        return *this;
    }

    // One byte from the last distance.
    LzmaWriter& ShortRep() {
        unsigned posState = Pos() & pbMask_;
        Bit(isMatch_[state_][posState], 1);
        Bit(isRep_[state_], 1);
        Bit(isRep0_[state_], 0);
        Bit(isRep0Long_[state_][posState], 0);
        state_ = state_ < 7 ? 9 : 11;
        Copy(1);
        return *this;
    }

    // The stream so far, flushed; and the bytes it decodes to.
    std::vector<uint8_t> Finish() {
        for (int i = 0; i < 5; i++) ShiftLow();
        return out_;
    }
    const std::vector<uint8_t>& Decoded() const { return history_; }

private:
    struct LengthCoder {
        uint16_t choice = 1024, choice2 = 1024;
        uint16_t low[16][8], mid[16][8], high[256];
        LengthCoder() { Fill(low[0], 128), Fill(mid[0], 128), Fill(high, 256); }
    };
    static void Fill(uint16_t* p, unsigned n) {
        for (unsigned i = 0; i < n; i++) p[i] = 1024;
    }

    uint32_t Pos() const { return (uint32_t)history_.size(); }
    uint8_t At(uint32_t distance) const { return distance < history_.size() ? history_[history_.size() - distance - 1] : 0; }
    void Copy(unsigned length) {
        for (unsigned i = 0; i < length; i++) history_.push_back(At(reps_[0]));
    }

    void ShiftLow() {
        if ((uint32_t)low_ < 0xFF000000u || (low_ >> 32) != 0) {
            uint8_t carry = (uint8_t)(low_ >> 32), byte = cache_;
            do {
                out_.push_back((uint8_t)(byte + carry));
                byte = 0xFF;
            } while (--pending_ != 0);
            cache_ = (uint8_t)(low_ >> 24);
        }
        pending_++;
        low_ = (low_ & 0x00FFFFFF) << 8;
    }
    void Bit(uint16_t& p, unsigned bit) {
        uint32_t bound = (range_ >> 11) * p;
        if (!bit) {
            range_ = bound;
            p = (uint16_t)(p + ((2048 - p) >> 5));
        } else {
            low_ += bound;
            range_ -= bound;
            p = (uint16_t)(p - (p >> 5));
        }
        while (range_ < (1u << 24)) {
            range_ <<= 8;
            ShiftLow();
        }
    }
    void Direct(uint32_t value, unsigned n) {
        while (n-- > 0) {
            range_ >>= 1;
            if ((value >> n) & 1) low_ += range_;
            while (range_ < (1u << 24)) {
                range_ <<= 8;
                ShiftLow();
            }
        }
    }
    void Tree(uint16_t* probs, unsigned n, unsigned value) {
        unsigned node = 1;
        while (n-- > 0) {
            unsigned bit = (value >> n) & 1;
            Bit(probs[node], bit);
            node = node * 2 + bit;
        }
    }
    void Reverse(uint16_t* probs, unsigned n, unsigned value) {
        unsigned node = 1;
        for (unsigned i = 0; i < n; i++) {
            unsigned bit = (value >> i) & 1;
            Bit(probs[node], bit);
            node = node * 2 + bit;
        }
    }
    void Length(LengthCoder& coder, unsigned length, unsigned posState) {
        unsigned l = length - 2;
        if (l < 8) {
            Bit(coder.choice, 0);
            Tree(coder.low[posState], 3, l);
        } else if (l < 16) {
            Bit(coder.choice, 1);
            Bit(coder.choice2, 0);
            Tree(coder.mid[posState], 3, l - 8);
        } else {
            Bit(coder.choice, 1);
            Bit(coder.choice2, 1);
            Tree(coder.high, 8, l - 16);
        }
    }

    unsigned lc_, lpMask_, pbMask_;
    uint64_t low_ = 0;
    uint32_t range_ = 0xFFFFFFFF;
    uint8_t cache_ = 0;
    uint64_t pending_ = 1;
    std::vector<uint8_t> out_;

    unsigned state_ = 0;
    uint32_t reps_[4] = {0, 0, 0, 0};
    std::vector<uint8_t> history_;
    uint16_t isMatch_[12][16], isRep_[12], isRep0_[12], isRep1_[12], isRep2_[12], isRep0Long_[12][16];
    uint16_t slot_[4][64], special_[115], align_[16];
    LengthCoder matchLength_, repLength_;
    std::vector<uint16_t> literal_;
};
