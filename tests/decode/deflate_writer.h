// Building deflate streams bit by bit for the tests, including malformed ones.
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

class DeflateWriter {
public:
    // A header field or extra bits: `count` bits of `value`, lowest first.
    DeflateWriter& Bits(uint32_t value, unsigned count) {
        for (unsigned i = 0; i < count; i++) Bit((value >> i) & 1);
        return *this;
    }

    // A prefix code as written in RFC 1951, first bit leftmost: "0110".
    DeflateWriter& Code(const std::string& bits) {
        for (char c : bits) Bit(c == '1');
        return *this;
    }

    // A block header: the last-block flag and the type.
    DeflateWriter& Header(bool last, unsigned type) { return Bits(last, 1).Bits(type, 2); }

    // Pads to a byte boundary with zero bits.
    DeflateWriter& Align() {
        while (bitCount_ % 8) Bit(0);
        return *this;
    }

    // A stored block: header, alignment, LEN, NLEN (given, or LEN's
    // complement), then the bytes.
    DeflateWriter& Stored(bool last, const std::string& data, int nlen = -1) {
        Header(last, 0).Align();
        Bits((uint32_t)data.size(), 16).Bits(nlen < 0 ? ~(uint32_t)data.size() & 0xFFFF : (uint32_t)nlen, 16);
        for (char c : data) Bits((uint8_t)c, 8);
        return *this;
    }

    std::vector<uint8_t> Finish() const { return bytes_; }

private:
    void Bit(bool b) {
        if (bitCount_ % 8 == 0) bytes_.push_back(0);
        if (b) bytes_.back() |= (uint8_t)(1u << (bitCount_ % 8));
        bitCount_++;
    }

    std::vector<uint8_t> bytes_;
    size_t bitCount_ = 0;
};

// The canonical codes (RFC 1951, 3.2.2) of a list of code lengths, as bit
// strings; "" for unused symbols. Over-subscribed lists give unusable codes,
// which malformed-stream tests never write.
inline std::vector<std::string> CanonicalCodes(const std::vector<int>& lengths) {
    int count[16] = {0};
    for (int l : lengths) count[l]++;
    count[0] = 0;
    int next[16] = {0};
    for (int bits = 1, code = 0; bits < 16; bits++) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::vector<std::string> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); s++) {
        int l = lengths[s];
        if (l == 0) continue;
        int code = next[l]++;
        for (int i = l - 1; i >= 0; i--) codes[s] += ((code >> i) & 1) ? '1' : '0';
    }
    return codes;
}

// One entry of the code-length sequence of a dynamic block: a symbol 0 to 18
// and, for 16 to 18, its extra bits.
struct LengthItem {
    int symbol;
    int extra;
};

// The code-length code used by DynamicHeader unless a test gives its own:
// complete, with every symbol present (0 to 15: 5 bits, 16 and 17: 3 bits,
// 18: 2 bits).
inline std::vector<int> FullCodeLengthCode() {
    std::vector<int> lengths(19, 5);
    lengths[16] = 3;
    lengths[17] = 3;
    lengths[18] = 2;
    return lengths;
}

// Code-length items that spell `lengths`, with runs of zeros as 17 and 18.
inline std::vector<LengthItem> SpellLengths(const std::vector<int>& lengths) {
    std::vector<LengthItem> items;
    for (size_t i = 0; i < lengths.size();) {
        size_t run = 0;
        while (i + run < lengths.size() && lengths[i + run] == 0 && run < 138) run++;
        if (run >= 11) {
            items.push_back({18, (int)run - 11});
        } else if (run >= 3) {
            items.push_back({17, (int)run - 3});
        } else {
            items.push_back({lengths[i], 0});
            run = 1;
        }
        i += run;
    }
    return items;
}

// Writes a dynamic block's header: the counts, the code-length code (its
// lengths by symbol, sent in the format's order, `sent` of them) and the
// items. Returns nothing; the caller goes on with the symbols.
inline void DynamicHeader(DeflateWriter& w, bool last, int literalCount, int distanceCount,
                          const std::vector<LengthItem>& items,
                          const std::vector<int>& codeLengthCode = FullCodeLengthCode(), int sent = 19) {
    static const int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    w.Header(last, 2).Bits(literalCount - 257, 5).Bits(distanceCount - 1, 5).Bits(sent - 4, 4);
    for (int i = 0; i < sent; i++) w.Bits(codeLengthCode[kOrder[i]], 3);
    std::vector<std::string> codes = CanonicalCodes(codeLengthCode);
    for (const LengthItem& item : items) {
        w.Code(codes[item.symbol]);
        if (item.symbol == 16) w.Bits(item.extra, 2);
        if (item.symbol == 17) w.Bits(item.extra, 3);
        if (item.symbol == 18) w.Bits(item.extra, 7);
    }
}

// Literal/length and distance lengths with the given symbols set.
inline std::vector<int> LengthsWith(size_t count, std::vector<std::pair<int, int>> symbolLengths) {
    std::vector<int> lengths(count, 0);
    for (auto& sl : symbolLengths) lengths[sl.first] = sl.second;
    return lengths;
}

// The two lists of a dynamic block as one.
inline std::vector<int> Join(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
