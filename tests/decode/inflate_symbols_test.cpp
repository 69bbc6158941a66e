// Streams written symbol by symbol that put every shape of match and every
// depth of code through the fast loop, checked against the bytes a plain
// model of the format gives: each decoder, whole and in pieces.
#include <gtest/gtest.h>

#include <random>

#include "tests/decode/deflate_writer.h"
#include "tests/decode/inflate_harness.h"

namespace {

// Length symbols 257 to 285 and distance symbols 0 to 29: base and extra bits.
const int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const int kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const int kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,    65,    97,    129,
                               193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const int kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The symbol whose range holds `value`, for a base table of `count` symbols.
int SymbolOf(const int* base, int count, int value) {
    int s = count - 1;
    while (base[s] > value) s--;
    return s;
}

// Writes a block's symbols with the given codes and keeps the bytes they
// stand for.
class SymbolWriter {
public:
    SymbolWriter(DeflateWriter& w, const std::vector<int>& litlen, const std::vector<int>& distance, Bytes& model)
        : w_(w), litlen_(CanonicalCodes(litlen)), distance_(CanonicalCodes(distance)), model_(model) {}

    void Literal(uint8_t byte) {
        w_.Code(litlen_.at(byte));
        model_.push_back(byte);
    }

    void Match(int length, int distance) {
        int l = SymbolOf(kLengthBase, 29, length);
        w_.Code(litlen_.at(257 + l)).Bits(length - kLengthBase[l], kLengthExtra[l]);
        int d = SymbolOf(kDistanceBase, 30, distance);
        w_.Code(distance_.at(d)).Bits(distance - kDistanceBase[d], kDistanceExtra[d]);
        for (int i = 0; i < length; i++) model_.push_back(model_[model_.size() - distance]);
    }

    void End() { w_.Code(litlen_.at(256)); }

private:
    DeflateWriter& w_;
    std::vector<std::string> litlen_, distance_;
    Bytes& model_;
};

std::vector<int> FixedLitlenLengths() {
    std::vector<int> lengths(288, 8);
    for (int s = 144; s < 256; s++) lengths[s] = 9;
    for (int s = 256; s < 280; s++) lengths[s] = 7;
    return lengths;
}

// Every distance up to past the words a far match copies unconditionally,
// each with every length, behind 0 to 2 literals: the near copies that
// repeat a pattern, and far ones that end inside or beyond those words.
void EveryMatchShape(DeflateWriter& w, Bytes& model) {
    w.Header(true, 1);
    SymbolWriter s(w, FixedLitlenLengths(), std::vector<int>(30, 5), model);
    std::mt19937 rng(17);
    for (int i = 0; i < 64; i++) s.Literal((uint8_t)rng());
    // (The distance changes from match to match, so that what a copy
    // writes beyond its end does not already hold the next one's pattern.)
    for (int length = 3; length <= 258; length++) {
        for (int distance = 1; distance <= 50; distance++) {
            for (int n = (distance + length) % 3; n > 0; n--) s.Literal((uint8_t)rng());
            s.Match(length, distance);
        }
    }
    s.End();
}

// Codes with a codeword of every length from 1 to 15: sub-tables in both,
// lengths and distances with all their extra bits behind them, after
// literals of every depth. The widest symbols leave the fewest bits for the
// next, down to where a bit buffer must be refilled in mid-symbol.
void DeepCodes(DeflateWriter& w, Bytes& model) {
    std::mt19937 rng(29);
    std::string history;
    for (int i = 0; i < 40000; i++) history += (char)('A' + rng() % 26);
    w.Stored(false, history);
    model.assign(history.begin(), history.end());

    // Literal/length: 1 to 15 bits, 15 twice (complete). Distance likewise.
    const int kLitlen[16] = {'a', 257, 'b', 265, 'c', 269, 'd', 273, 'e', 277, 'f', 281, 'g', 284, 285, 256};
    const int kDistance[16] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 29};
    std::vector<int> litlen(286, 0), distances(30, 0);
    for (int i = 0; i < 16; i++) {
        litlen[kLitlen[i]] = i < 15 ? i + 1 : 15;
        distances[kDistance[i]] = i < 15 ? i + 1 : 15;
    }
    DynamicHeader(w, true, 286, 30, SpellLengths(Join(litlen, distances)));
    SymbolWriter s(w, litlen, distances, model);
    // Each symbol with its extra bits all 0 and as high as they go (up to
    // the next symbol's base), behind 0 to 3 literals.
    const char kLiterals[] = "abcdefg";
    int turn = 0;
    for (int l : {257, 265, 269, 273, 277, 281, 284, 285}) {
        l -= 257;
        for (int length : {kLengthBase[l], l < 28 ? kLengthBase[l + 1] - 1 : 258}) {
            for (int d : kDistance) {
                for (int distance : {kDistanceBase[d], d < 29 ? kDistanceBase[d + 1] - 1 : 32768}) {
                    for (int n = turn % 4; n > 0; n--) s.Literal((uint8_t)kLiterals[(turn + n) % 7]);
                    turn++;
                    s.Match(length, distance);
                }
            }
        }
    }
    s.End();
}

struct SymbolCase {
    const char* name;
    void (*write)(DeflateWriter& w, Bytes& model);
};

const SymbolCase kCases[] = {
    {"everyMatchShape", EveryMatchShape},
    {"deepCodes", DeepCodes},
};

class Symbols : public testing::TestWithParam<SymbolCase> {};

TEST_P(Symbols, EveryDecoderGivesTheModelsBytes) {
    DeflateWriter w;
    Bytes model;
    GetParam().write(w, model);
    Bytes stream = w.Finish();
    InflateHarness harness;
    for (Decoder decoder : kAllDecoders) {
        SCOPED_TRACE(DecoderName(decoder));
        InflateOutcome whole = harness.InMemory(stream, model.size(), decoder);
        EXPECT_EQ(whole.result, 0);
        EXPECT_TRUE(whole.output == model);
        EXPECT_EQ(whole.consumed, stream.size());
        for (size_t piece : {size_t(999), size_t(65536)}) {
            InflateOutcome pieces = harness.InPieces(stream, piece, decoder);
            EXPECT_EQ(pieces.result, 0);
            EXPECT_TRUE(pieces.output == model) << "pieces of " << piece;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, Symbols, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SymbolCase>& p) { return p.param.name; });

}  // namespace
