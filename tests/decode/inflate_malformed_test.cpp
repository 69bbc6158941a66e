// Streams built bit by bit: every result code, and the corners of the format.
#include <gtest/gtest.h>

#include <functional>

#include "decode/inflate.h"
#include "core/sfx_context.h"
#include "tests/decode/deflate_writer.h"
#include "tests/decode/inflate_harness.h"

namespace {

using Build = std::function<void(DeflateWriter&)>;

// The codes most cases use. Literal/length: 'a' 'b' and end-of-block in 2
// bits (00, 01, 10), lengths 3 and 4 (symbols 257, 258) in 3 bits (110,
// 111). Distance: 1 and 2 in 1 bit (0, 1).
const std::vector<int> kLiterals = LengthsWith(259, {{'a', 2}, {'b', 2}, {256, 2}, {257, 3}, {258, 3}});
const std::vector<int> kDistances = {1, 1};

void Symbols(DeflateWriter& w, const std::vector<int>& lengths, std::initializer_list<int> symbols) {
    std::vector<std::string> codes = CanonicalCodes(lengths);
    for (int s : symbols) w.Code(codes[s]);
}

// A dynamic block with the given lengths and symbols (literal/length
// symbols, and distance symbols given as -1 - symbol).
Build Dynamic(std::vector<int> literals, std::vector<int> distances, std::vector<int> body, bool last = true) {
    return [=](DeflateWriter& w) {
        DynamicHeader(w, last, (int)literals.size(), (int)distances.size(), SpellLengths(Join(literals, distances)));
        for (int s : body) {
            if (s >= 0) Symbols(w, literals, {s});
            else Symbols(w, distances, {-1 - s});
        }
    };
}

// A dynamic block header with its own code-length items, then raw code bits.
Build DynamicItems(int literalCount, int distanceCount, std::vector<LengthItem> items, std::string bits,
                   std::vector<int> codeLengthCode = FullCodeLengthCode()) {
    return [=](DeflateWriter& w) {
        DynamicHeader(w, true, literalCount, distanceCount, items, codeLengthCode);
        w.Code(bits);
    };
}

// The items that spell kLiterals then `distances`, with the last item replaced.
std::vector<LengthItem> SpellWithLast(const std::vector<int>& distances, LengthItem last) {
    std::vector<LengthItem> items = SpellLengths(Join(kLiterals, distances));
    items.back() = last;
    return items;
}

struct MalformedCase {
    const char* name;
    Build build;
    int result;
    std::string decoded;  // the bytes decoded, whether drained or left by a failure
};

const int kEnd = 256;
std::string Repeat(char c, size_t n) { return std::string(n, c); }

const MalformedCase kCases[] = {
    // Stored blocks.
    {"storedEmpty", [](DeflateWriter& w) { w.Stored(true, ""); }, 0, ""},
    {"storedBytes", [](DeflateWriter& w) { w.Stored(false, "ab").Stored(true, "cd"); }, 0, "abcd"},
    {"storedBadComplement", [](DeflateWriter& w) { w.Stored(true, "abc", 0xFFFD); }, 1, ""},
    {"storedThenType3", [](DeflateWriter& w) { w.Stored(false, "abc").Header(true, 3); }, 2, "abc"},
    {"type3First", [](DeflateWriter& w) { w.Header(true, 3); }, 2, ""},

    // Fixed blocks.
    {"fixedEmpty", [](DeflateWriter& w) { w.Header(true, 1).Code("0000000"); }, 0, ""},
    {"fixedLiteral", [](DeflateWriter& w) { w.Header(true, 1).Code("01110001").Code("0000000"); }, 0, "A"},
    // Distance 1, length 258: the preceding byte 258 more times.
    {"fixedLongestRun", [](DeflateWriter& w) { w.Header(true, 1).Code("10101000").Code("11000101").Code("00000").Code("0000000"); },
     0, Repeat('x', 259)},
    {"fixedSymbol286", [](DeflateWriter& w) { w.Header(true, 1).Code("10101000").Code("11000110"); }, 1, "x"},
    {"fixedSymbol287", [](DeflateWriter& w) { w.Header(true, 1).Code("10101000").Code("11000111"); }, 1, "x"},
    {"fixedDistance30", [](DeflateWriter& w) { w.Header(true, 1).Code("10101000").Code("0000001").Code("11110"); }, 1, "x"},
    {"fixedDistance31", [](DeflateWriter& w) { w.Header(true, 1).Code("10101000").Code("0000001").Code("11111"); }, 1, "x"},
    // A distance before the start of the stream reads zeros, as from a
    // fresh window, whatever an earlier stream left in the area.
    {"distanceBeforeStart", [](DeflateWriter& w) { w.Header(true, 1).Code("0000001").Code("00000").Code("0000000"); },
     0, std::string(3, '\0')},

    // Dynamic blocks: counts.
    {"dynamicValid", Dynamic(kLiterals, kDistances, {'a', 'b', 258, -2, kEnd}), 0, "ababab"},
    {"literalCount287", [](DeflateWriter& w) { w.Header(true, 2).Bits(30, 5).Bits(0, 5).Bits(15, 4); }, 1, ""},
    {"literalCount288", [](DeflateWriter& w) { w.Header(true, 2).Bits(31, 5).Bits(0, 5).Bits(15, 4); }, 1, ""},
    {"distanceCount31", [](DeflateWriter& w) { w.Header(true, 2).Bits(0, 5).Bits(30, 5).Bits(15, 4); }, 1, ""},
    {"distanceCount32", [](DeflateWriter& w) { w.Header(true, 2).Bits(0, 5).Bits(31, 5).Bits(15, 4); }, 1, ""},

    // The code-length code.
    {"codeLengthOversubscribed", DynamicItems(257, 1, {}, "", LengthsWith(19, {{0, 1}, {1, 1}, {2, 1}})), 2, ""},
    {"codeLengthIncomplete", DynamicItems(257, 1, {}, "", LengthsWith(19, {{0, 2}, {1, 2}, {2, 2}})), 1, ""},
    {"codeLengthEmpty", DynamicItems(257, 1, {}, "00000000", std::vector<int>(19, 0)), 1, ""},
    // One 1-bit code: its unused pattern is invalid.
    {"codeLengthUnusedPattern", DynamicItems(257, 1, {}, "1", LengthsWith(19, {{0, 1}})), 1, ""},
    // ...and with every length 0 the literal/length code is empty.
    {"literalCodeEmpty", DynamicItems(257, 1, {}, Repeat('0', 258) + "0000", LengthsWith(19, {{0, 1}})), 1, ""},
    {"firstRepeatRepeatsZero", [](DeflateWriter& w) {
         std::vector<LengthItem> items = SpellLengths(Join(kLiterals, kDistances));
         items.insert(items.begin(), {16, 0});  // symbols 0 to 2: length 0
         items[1].extra -= 3;                   // one run of zeros shorter
         DynamicHeader(w, true, 259, 2, items);
         Symbols(w, kLiterals, {'b', kEnd});
     }, 0, "b"},
    {"repeatEndsAtTheEnd", [](DeflateWriter& w) {
         DynamicHeader(w, true, 259, 5, SpellWithLast({1, 1, 0, 0, 0}, {17, 0}));
         Symbols(w, kLiterals, {'a', kEnd});
     }, 0, "a"},
    {"repeatPastTheEnd", [](DeflateWriter& w) {
         DynamicHeader(w, true, 259, 5, SpellWithLast({1, 1, 0, 0, 0}, {17, 1}));
         Symbols(w, kLiterals, {'a', kEnd});
     }, 1, ""},
    // A repeat runs on from the literal/length lengths into the distance ones.
    {"repeatAcrossTheLists", [](DeflateWriter& w) {
         std::vector<LengthItem> items = SpellLengths(kLiterals);  // ends with 258's length 3
         items.push_back({16, 0});                                 // distances 0-2: 3
         for (int l : {3, 2, 2}) items.push_back({l, 0});
         DynamicHeader(w, true, 259, 6, items);
         Symbols(w, kLiterals, {'a', 'b', 257});
         Symbols(w, {3, 3, 3, 3, 2, 2}, {1});
         Symbols(w, kLiterals, {kEnd});
     }, 0, "ababa"},

    // Literal/length and distance codes.
    {"literalOversubscribed", Dynamic(LengthsWith(257, {{'a', 1}, {'b', 1}, {256, 1}}), kDistances, {}), 2, ""},
    {"literalIncomplete", Dynamic(LengthsWith(257, {{'a', 2}, {256, 2}}), kDistances, {'a', kEnd}), 1, ""},
    {"literalOneBitCode", Dynamic(LengthsWith(257, {{256, 1}}), kDistances, {kEnd}), 0, ""},
    {"literalUnusedPattern", [](DeflateWriter& w) {
         Dynamic(LengthsWith(257, {{256, 1}}), kDistances, {})(w);
         w.Code("1");
     }, 1, ""},
    {"distanceOversubscribed", Dynamic(kLiterals, {1, 1, 1}, {'a', kEnd}), 2, ""},
    {"distanceIncomplete", Dynamic(kLiterals, {1, 2}, {'a', kEnd}), 1, ""},
    {"distanceOneTwoBitCode", Dynamic(kLiterals, {2}, {'a', kEnd}), 1, ""},
    {"distanceOneBitCode", Dynamic(kLiterals, {1}, {'a', 257, -1, kEnd}), 0, "aaaa"},
    {"distanceUnusedPattern", [](DeflateWriter& w) {
         Dynamic(kLiterals, {1}, {'a', 257})(w);
         w.Code("1");
     }, 1, "a"},
    {"distanceCodeEmptyLiterals", Dynamic(kLiterals, {0}, {'a', 'b', kEnd}), 0, "ab"},
    {"distanceCodeEmptyLength", Dynamic(kLiterals, {0}, {'a', 257, kEnd}), 1, "a"},

    // Input that ends before the stream does: a few zero bytes are made up
    // to be looked at, then the stream fails.
    {"noInput", [](DeflateWriter&) {}, 1, ""},
    {"endsWithoutLastBlock", [](DeflateWriter& w) { w.Stored(false, std::string("ab\0", 3)); }, 1,
     std::string("ab\0", 3)},
};

class Malformed : public testing::TestWithParam<MalformedCase> {};

TEST_P(Malformed, GivesItsResult) {
    const MalformedCase& c = GetParam();
    DeflateWriter w;
    c.build(w);
    Bytes stream = w.Finish();
    InflateHarness harness;
    for (Decoder decoder : kAllDecoders) {
        SCOPED_TRACE(DecoderName(decoder));
        memset(harness.area(), 'D', DECODE_AREA_SIZE);  // what an earlier stream left
        InflateOutcome outcome = harness.InMemory(stream, 65536, decoder);
        EXPECT_EQ(outcome.result, c.result);
        Bytes decoded = outcome.Decoded();
        EXPECT_EQ(std::string(decoded.begin(), decoded.end()), c.decoded);
        if (c.result == 0) {
            EXPECT_TRUE(outcome.pending.empty());
        }
        EXPECT_LE(outcome.consumed, stream.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, Malformed, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<MalformedCase>& p) { return p.param.name; });

// The output area's edge: a match that crosses it continues behind the
// history moved to the area's start, and a failure after the area was
// drained leaves only its last part undrained.
TEST(AreaEdges, MatchAcrossTheAreaEnd) {
    for (size_t head : {size_t(INFLATE_AREA_MINIMUM - 4), size_t(3 * INFLATE_AREA_MINIMUM - 1)}) {
        DeflateWriter w;
        std::string text;
        for (size_t i = 0; i < head; i++) text += (char)('a' + i % 23);
        for (size_t at = 0; at < text.size(); at += 60000) w.Stored(false, text.substr(at, 60000));
        w.Stored(false, "xy");
        // Then a copy of 5 bytes from distance 2: "xyxyx".
        w.Header(true, 1).Code("0000011").Code("00001").Code("0000000");
        Bytes stream = w.Finish();
        InflateHarness harness;
        for (Decoder decoder : kAllDecoders) {
            SCOPED_TRACE(DecoderName(decoder));
            InflateOutcome outcome = harness.InPieces(stream, 777, decoder, INFLATE_AREA_MINIMUM);
            EXPECT_EQ(outcome.result, 0);
            EXPECT_TRUE(std::string(outcome.output.begin(), outcome.output.end()) == text + "xyxyxyx");
        }
    }
}

TEST(AreaEdges, FailureAfterADrain) {
    DeflateWriter w;
    w.Stored(false, Repeat('s', 60000)).Header(false, 3);
    Bytes stream = w.Finish();
    InflateHarness harness;
    for (Decoder decoder : kAllDecoders) {
        InflateOutcome outcome = harness.InPieces(stream, 5000, decoder, INFLATE_AREA_MINIMUM);
        EXPECT_EQ(outcome.result, INFLATE_BAD_CODE);
        EXPECT_EQ(outcome.output.size() + outcome.pending.size(), 60000u);
        EXPECT_FALSE(outcome.output.empty());
        EXPECT_FALSE(outcome.pending.empty());
    }
}

}  // namespace
