// Streams liblzma writes, decoded by both variants in pieces of every kind:
// the same bytes as the input, the same stream length as liblzma takes.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/decode/lzma_harness.h"

namespace {

Bytes Text(size_t size) {
    std::mt19937 rng(7);
    const char* words[] = {"the", "window", "range", "coder", "literal", "match", "of", "and", "a", "distance",
                           "probability", "state", "to", "marker", "\n"};
    Bytes out;
    while (out.size() < size) {
        const char* w = words[rng() % 15];
        out.insert(out.end(), w, w + strlen(w));
        out.push_back(' ');
    }
    out.resize(size);
    return out;
}

Bytes Random(size_t size) {
    std::mt19937 rng(11);
    Bytes out(size);
    for (auto& b : out) b = (uint8_t)rng();
    return out;
}

// Long runs and short repeated patterns: matches that overlap themselves
// and, with a small window, cross its end.
Bytes Runs(size_t size) {
    std::mt19937 rng(13);
    Bytes out;
    while (out.size() < size) {
        if (rng() % 2) {
            out.insert(out.end(), 1 + rng() % 700, (uint8_t)rng());
        } else {
            uint8_t pattern[5];
            for (auto& b : pattern) b = (uint8_t)rng();
            for (size_t n = rng() % 900; n > 0; n--) out.push_back(pattern[n % (2 + rng() % 4)]);
        }
    }
    out.resize(size);
    return out;
}

// Records with counters: literals after matches, at every position state.
Bytes Records(size_t size) {
    Bytes out;
    for (uint32_t i = 0; out.size() < size; i++) {
        uint8_t record[12] = {(uint8_t)i, (uint8_t)(i >> 8), 0, 0, (uint8_t)(i % 7), 'R', 'E', 'C', (uint8_t)(i * 37),
                              0, 0, 1};
        out.insert(out.end(), record, record + 12);
    }
    out.resize(size);
    return out;
}

struct Input {
    const char* name;
    Bytes data;
};

struct Coding {
    unsigned lc, lp, pb;
};

const Coding kCodings[] = {{3, 0, 2}, {0, 0, 0}, {4, 0, 4}, {0, 4, 4}, {1, 3, 1}, {2, 2, 0}};
const size_t kPieces[] = {0, 1, 23, 24, 25, 4099};

std::vector<Input> Inputs() {
    return {{"empty", {}},
            {"oneByte", {'x'}},
            {"text", Text(48 << 10)},
            {"random", Random(6000)},
            {"runs", Runs(40 << 10)},
            {"records", Records(20 << 10)}};
}

TEST(LzmaRoundTrip, EveryCodingPieceAndVariantGivesTheInput) {
    for (const Input& input : Inputs()) {
        for (const Coding& c : kCodings) {
            // 4 KiB: the window turns over many times; 1 MiB: never.
            for (uint32_t dictionary : {4096u, 1u << 20}) {
                for (bool marker : {true, false}) {
                    SCOPED_TRACE(std::string(input.name) + " lc" + std::to_string(c.lc) + " lp" + std::to_string(c.lp) +
                                 " pb" + std::to_string(c.pb) + " dictionary " + std::to_string(dictionary) +
                                 (marker ? " marker" : " no marker"));
                    Bytes stream = EncodeLiblzma(input.data, c.lc, c.lp, c.pb, dictionary, marker);
                    LzmaEntry entry = EntryFor(c.lc, c.lp, c.pb, dictionary, (uint32_t)input.data.size(), marker);
                    LzmaOutcome reference = DecodeLiblzma(entry, stream);
                    ASSERT_EQ(reference.result, LZMA_DEC_DONE);
                    ASSERT_EQ(reference.consumed, stream.size());
                    for (size_t piece : kPieces) {
                        for (LzmaVariant variant : kLzmaVariants) {
                            SCOPED_TRACE(std::string(LzmaVariantName(variant)) + " pieces of " + std::to_string(piece));
                            LzmaOutcome ours = DecodeOurs(entry, stream, piece, variant);
                            ASSERT_EQ(ours.result, LZMA_DEC_DONE);
                            ASSERT_TRUE(ours.output == input.data);
                            ASSERT_EQ(ours.consumed, stream.size());
                        }
                    }
                }
            }
        }
    }
}

// The window is as small as the decoder asks for: with a 4 KiB dictionary
// a long entry turns it over, and matches go on across its end.
TEST(LzmaRoundTrip, SmallDictionaryTurnsTheWindowOver) {
    Bytes data = Runs(100 << 10);
    Bytes stream = EncodeLiblzma(data, 3, 0, 2, 4096, true, 9);
    LzmaProperties properties = {3, 0, 2, 4096};
    EXPECT_EQ(LzmaWindowSize(&properties, (uint32_t)data.size()), 4096u);
    LzmaOutcome ours = DecodeOurs(EntryFor(3, 0, 2, 4096, (uint32_t)data.size(), true), stream, 0);
    EXPECT_EQ(ours.result, LZMA_DEC_DONE);
    EXPECT_TRUE(ours.output == data);
}

TEST(LzmaRoundTrip, WindowSizeFollowsTheSmallerOfDictionaryAndEntry) {
    struct Case {
        uint32_t dictionary, size, window;
    } cases[] = {
        {1 << 20, 100, 4096},           // at least 4 KiB
        {1 << 20, 5000, 5008},          // the entry's size, rounded up to 16
        {5000, 1 << 20, 5008},          // the dictionary's
        {0, 1 << 20, 4096},             // a dictionary of 0 still gets the minimum
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFF0},  // never wraps around
    };
    for (const Case& c : cases) {
        LzmaProperties properties = {3, 0, 2, c.dictionary};
        EXPECT_EQ(LzmaWindowSize(&properties, c.size), c.window) << c.dictionary << " " << c.size;
    }
}

// The 9-byte header of a method-14 entry: version, size of the properties,
// the properties.
TEST(LzmaRoundTrip, HeaderGivesTheProperties) {
    const uint8_t header[LZMA_HEADER_SIZE] = {0x10, 0x02, 0x05, 0x00, 0x5D, 0x00, 0x00, 0x10, 0x00};
    LzmaProperties p;
    ASSERT_EQ(LzmaReadHeader(header, &p), LZMA_DEC_OK);
    EXPECT_EQ(p.lc, 3u);
    EXPECT_EQ(p.lp, 0u);
    EXPECT_EQ(p.pb, 2u);
    EXPECT_EQ(p.dictionarySize, 1u << 20);
}

}  // namespace
