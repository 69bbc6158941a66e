// Streams that must fail, each with its own result, and liblzma's raw
// decoder failing on them too; and the corners that must not fail.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/decode/lzma_harness.h"
#include "tests/decode/lzma_writer.h"

namespace {

const int kAnyFailure = -2;  // a failure whose code depends on where the bytes run out

// A valid stream of a few kilobytes with its entry, for cases to spoil.
struct Valid {
    Bytes data, stream;
    LzmaEntry entry;
};

Valid Make(bool marker) {
    Valid v;
    for (int i = 0; v.data.size() < 3000; i++) {
        std::string line = "line " + std::to_string(i * 7919 % 1000) + " of the text\n";
        v.data.insert(v.data.end(), line.begin(), line.end());
    }
    v.stream = EncodeLiblzma(v.data, 3, 0, 2, 1 << 16, marker);
    v.entry = EntryFor(3, 0, 2, 1 << 16, (uint32_t)v.data.size(), marker);
    return v;
}

struct Case {
    const char* name;
    std::function<void(Bytes& stream, LzmaEntry& entry)> spoil;
    bool marker;  // of the valid stream spoilt
    int result;
};

const Case kCases[] = {
    {"propertiesByte225", [](Bytes&, LzmaEntry& e) { e.properties[0] = 225; }, true, LZMA_DEC_BAD_PROPERTIES},
    {"lcPlusLpOver4", [](Bytes&, LzmaEntry& e) { e.properties[0] = 3 + 9 * 2; }, true, LZMA_DEC_BAD_PROPERTIES},
    {"firstByteNotZero", [](Bytes& s, LzmaEntry&) { s[0] = 1; }, true, LZMA_DEC_BAD_DATA},
    {"sizeNotReachedBeforeMarker", [](Bytes&, LzmaEntry& e) { e.size++; }, true, LZMA_DEC_TOO_SHORT},
    {"sizeOverrunBeforeMarker", [](Bytes&, LzmaEntry& e) { e.size--; }, true, LZMA_DEC_TOO_LONG},
    {"emptyEntryWithMoreData", [](Bytes&, LzmaEntry& e) { e.size = 0; }, true, LZMA_DEC_TOO_LONG},
    // Without a marker the stream goes on at the size: its code is not zero.
    {"sizeOverrunNoMarker", [](Bytes&, LzmaEntry& e) { e.size--; }, false, kAnyFailure},
    {"sizeNotReachedNoMarker", [](Bytes&, LzmaEntry& e) { e.size++; }, false, kAnyFailure},
    {"markerInStreamSaidToHaveNone", [](Bytes&, LzmaEntry& e) { e.endMarker = false, e.size += 10; }, true,
     LZMA_DEC_STRAY_MARKER},
    {"markerRightAtTheSizeSaidToHaveNone", [](Bytes&, LzmaEntry& e) { e.endMarker = false; }, true,
     LZMA_DEC_BAD_DATA},
    {"markerMissing", [](Bytes&, LzmaEntry& e) { e.endMarker = true; }, false, kAnyFailure},
    {"lastByteMissing", [](Bytes& s, LzmaEntry&) { s.pop_back(); }, true, LZMA_DEC_TRUNCATED},
    {"lastByteMissingNoMarker", [](Bytes& s, LzmaEntry&) { s.pop_back(); }, false, LZMA_DEC_TRUNCATED},
    {"onlyTheStart", [](Bytes& s, LzmaEntry&) { s.resize(5); }, true, LZMA_DEC_TRUNCATED},
    {"nothing", [](Bytes& s, LzmaEntry&) { s.clear(); }, true, LZMA_DEC_TRUNCATED},
    {"lastBytesSpoilt", [](Bytes& s, LzmaEntry&) { s[s.size() - 1] ^= 0x40, s[s.size() - 3] ^= 0x11; }, true,
     kAnyFailure},
};

void ExpectOutcome(const LzmaEntry& entry, const Bytes& stream, int expected, const Bytes* decoded = nullptr) {
    LzmaOutcome reference = DecodeLiblzma(entry, stream);
    EXPECT_EQ(reference.result == LZMA_DEC_DONE, expected == LZMA_DEC_DONE) << "liblzma";
    for (LzmaVariant variant : kLzmaVariants) {
        for (size_t piece : {0, 1, 7}) {
            SCOPED_TRACE(std::string(LzmaVariantName(variant)) + " pieces of " + std::to_string(piece));
            LzmaOutcome ours = DecodeOurs(entry, stream, piece, variant);
            if (expected == kAnyFailure) {
                EXPECT_GT(ours.result, LZMA_DEC_DONE);
            } else {
                EXPECT_EQ(ours.result, expected);
            }
            if (decoded && expected == LZMA_DEC_DONE) {
                EXPECT_TRUE(ours.output == *decoded);
            }
            // What was taken before a failure is what liblzma decoded too.
            size_t n = std::min(ours.output.size(), reference.output.size());
            EXPECT_TRUE(std::equal(ours.output.begin(), ours.output.begin() + (long)n, reference.output.begin()));
        }
    }
}

TEST(LzmaMalformed, EachSpoiltStreamFailsAsItShould) {
    Valid withMarker = Make(true), without = Make(false);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Valid& v = c.marker ? withMarker : without;
        Bytes stream = v.stream;
        LzmaEntry entry = v.entry;
        c.spoil(stream, entry);
        ExpectOutcome(entry, stream, c.result);
    }
}

// A stream cut anywhere is cut short, never bad data or done.
TEST(LzmaMalformed, EveryCutIsTruncated) {
    for (bool marker : {true, false}) {
        Valid v = Make(marker);
        for (size_t length = 0; length < v.stream.size(); length++) {
            Bytes cut(v.stream.begin(), v.stream.begin() + (long)length);
            LzmaOutcome ours = DecodeOurs(v.entry, cut, length % 5 == 0 ? 0 : 1 + length % 29,
                                          length % 2 ? LzmaVariant::Fast : LzmaVariant::Small);
            ASSERT_EQ(ours.result, LZMA_DEC_TRUNCATED) << "cut at " << length << (marker ? " marker" : "");
        }
    }
}

// Bytes after the stream are left where they are.
TEST(LzmaMalformed, BytesAfterTheStreamAreNotTaken) {
    Valid v = Make(true);
    Bytes stream = v.stream;
    stream.insert(stream.end(), 100, 0x5A);
    for (size_t piece : {0, 1, 30}) {
        LzmaOutcome ours = DecodeOurs(v.entry, stream, piece);
        EXPECT_EQ(ours.result, LZMA_DEC_DONE);
        EXPECT_EQ(ours.consumed, v.stream.size());
        EXPECT_EQ(DecodeLiblzma(v.entry, stream).consumed, v.stream.size());
    }
}

// Symbol by symbol: distances at the edge of what was decoded.
struct Written {
    const char* name;
    std::function<void(LzmaWriter&)> write;
    uint32_t dictionary;
    int result;
};

const Written kWritten[] = {
    {"matchFirst", [](LzmaWriter& w) { w.Match(0, 2); }, 1 << 16, LZMA_DEC_BAD_DATA},
    {"repFirst", [](LzmaWriter& w) { w.Rep(0, 3); }, 1 << 16, LZMA_DEC_BAD_DATA},
    {"shortRepFirst", [](LzmaWriter& w) { w.ShortRep(); }, 1 << 16, LZMA_DEC_BAD_DATA},
    {"distanceToTheFirstByte", [](LzmaWriter& w) { w.Literals("ab").Match(1, 5); }, 1 << 16, LZMA_DEC_DONE},
    {"distanceBeforeTheFirstByte", [](LzmaWriter& w) { w.Literals("ab").Match(2, 5); }, 1 << 16, LZMA_DEC_BAD_DATA},
    {"shortRepsAndRepeats",
     [](LzmaWriter& w) { w.Literals("abcd").Match(3, 2).ShortRep().Match(1, 3).Rep(1, 4).Rep(0, 2).Literal('z'); },
     1 << 16, LZMA_DEC_DONE},
    {"modelledDistances", [](LzmaWriter& w) { w.Literals("0123456789abcdefghijklmnopqrstuvwxyz").Match(4, 3).Match(27, 2).Match(13, 5).Match(35, 8).Rep(2, 3).Rep(3, 2); },
     1 << 16, LZMA_DEC_DONE},
    {"longestMatch", [](LzmaWriter& w) { w.Literal('q').Match(0, 273).Match(0, 273); }, 1 << 16, LZMA_DEC_DONE},
    // A 4 KiB window, turned over: the whole of it is history, no more.
    {"distanceTheWholeWindow",
     [](LzmaWriter& w) {
         for (int i = 0; i < 5000; i++) w.Literal((uint8_t)(i * 7 + i / 256));
         w.Match(4095, 10);
     },
     4096, LZMA_DEC_DONE},
    {"distancePastTheWindow",
     [](LzmaWriter& w) {
         for (int i = 0; i < 5000; i++) w.Literal((uint8_t)(i * 7 + i / 256));
         w.Match(4096, 10);
     },
     4096, LZMA_DEC_BAD_DATA},
    {"matchAcrossTheWindowsEnd",
     [](LzmaWriter& w) {
         for (int i = 0; i < 4090; i++) w.Literal((uint8_t)(i * 13));
         w.Match(999, 273).Match(4000, 200);
     },
     4096, LZMA_DEC_DONE},
};

TEST(LzmaMalformed, WrittenSymbolsDecodeOrFailAsTheyShould) {
    for (const Written& c : kWritten) {
        SCOPED_TRACE(c.name);
        for (bool marker : {true, false}) {
            LzmaWriter w;
            c.write(w);
            Bytes decoded = w.Decoded();
            if (marker) w.Marker();
            Bytes stream = w.Finish();
            ExpectOutcome(EntryFor(3, 0, 2, c.dictionary, (uint32_t)decoded.size(), marker), stream, c.result, &decoded);
        }
    }
}

// The window a caller hands over must hold what the decoder asked for.
TEST(LzmaMalformed, SmallWindowIsRefused) {
    LzmaProperties properties = {3, 0, 2, 1 << 16};
    static LzmaDecoder d;
    uint8_t window[8192];
    EXPECT_EQ(LzmaStart(&d, &properties, 5000, true, window, 5000), LZMA_DEC_SMALL_WINDOW);
    EXPECT_EQ(LzmaDecode(&d), LZMA_DEC_SMALL_WINDOW);
    EXPECT_EQ(LzmaStart(&d, &properties, 5000, true, window, sizeof window), LZMA_DEC_OK);
}

}  // namespace
