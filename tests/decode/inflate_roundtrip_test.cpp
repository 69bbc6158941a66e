// Every stream zlib's deflate makes decodes to its data, by either path.
#include <gtest/gtest.h>

#include "core/sfx_context.h"
#include "tests/decode/inflate_harness.h"
#include "tests/decode/zlib_streams.h"

namespace {

const DeflateSetting kSettings[] = {
    {"level0", 0, Z_DEFAULT_STRATEGY}, {"level1", 1, Z_DEFAULT_STRATEGY},
    {"level6", 6, Z_DEFAULT_STRATEGY}, {"level9", 9, Z_DEFAULT_STRATEGY},
    {"filtered", 6, Z_FILTERED},       {"huffmanOnly", 6, Z_HUFFMAN_ONLY},
    {"rle", 6, Z_RLE},                 {"fixedCodes", 6, Z_FIXED},
};

// Sizes around the history's, the input pieces' and the output area's edges.
const size_t kSizes[] = {0, 1, 2047, 32767, 32768, 32769, 65537, 262143, 262144, 300000};

const SampleKind kKinds[] = {SampleKind::Text, SampleKind::Binary, SampleKind::Random, SampleKind::Runs};

class RoundTrip : public testing::TestWithParam<DeflateSetting> {
protected:
    InflateHarness harness;
};

TEST_P(RoundTrip, EverySampleByEveryPath) {
    const DeflateSetting& setting = GetParam();
    unsigned seed = 1;
    for (SampleKind kind : kKinds) {
        for (size_t size : kSizes) {
            Bytes data = MakeSample(kind, size, seed++);
            Bytes stream = RawDeflate(data, setting.level, setting.strategy);
            SCOPED_TRACE(testing::Message() << "kind " << (int)kind << ", size " << size);

            InflateOutcome memory = harness.InMemory(stream, data.size());
            EXPECT_EQ(memory.result, 0);
            EXPECT_TRUE(memory.output == data);
            EXPECT_EQ(memory.consumed, stream.size());

            InflateOutcome pieces = harness.InPieces(stream, INPUT_PIECE_SIZE);
            EXPECT_EQ(pieces.result, 0);
            EXPECT_TRUE(pieces.output == data);
            EXPECT_EQ(pieces.consumed, stream.size());

            for (Decoder decoder : {Decoder::Narrow, Decoder::Bytewise}) {
                InflateOutcome other = harness.InMemory(stream, data.size(), decoder);
                EXPECT_EQ(other.result, 0);
                EXPECT_TRUE(other.output == data) << DecoderName(decoder);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Zlib, RoundTrip, testing::ValuesIn(kSettings),
                         [](const testing::TestParamInfo<DeflateSetting>& p) { return p.param.name; });

// Distances may reach before the stream's start, as zlib's preset
// dictionary makes them: they copy zeros, never what an earlier stream left
// in the area, so nothing of one entry can show up in another.
TEST(RoundTripEdges, DistancesBeforeTheStartReadZeros) {
    InflateHarness harness;
    Bytes zeros(INFLATE_HISTORY, 0);
    Bytes data = MakeSample(SampleKind::Runs, 5000, 3);
    Bytes first = MakeSample(SampleKind::Text, 70000, 4);
    Bytes second = MakeSample(SampleKind::Text, 70000, 5);
    Bytes primedWithFirst = RawDeflate(second, 9, Z_DEFAULT_STRATEGY,
                                       Bytes(first.end() - INFLATE_HISTORY, first.end()));
    for (Decoder decoder : kAllDecoders) {
        SCOPED_TRACE(DecoderName(decoder));
        InflateOutcome fresh = harness.InMemory(RawDeflate(data, 9, Z_DEFAULT_STRATEGY, zeros), data.size(), decoder);
        EXPECT_EQ(fresh.result, 0);
        EXPECT_TRUE(fresh.output == data);

        ASSERT_EQ(harness.InMemory(RawDeflate(first, 6), first.size(), decoder).result, 0);
        InflateOutcome outcome = harness.InMemory(primedWithFirst, second.size(), decoder);
        EXPECT_EQ(outcome.result, 0);
        EXPECT_FALSE(outcome.output == second);
        Bytes reference;
        EXPECT_EQ(ZlibFromZeroWindow(primedWithFirst, second.size(), &reference), 0);
        EXPECT_TRUE(outcome.output == reference);
    }
}

// In memory mode nothing is stored at or beyond the end of the caller's
// block: the rest of the output is dropped. (The harness's blocks are exact,
// so the sanitizers would report any store beyond them.)
TEST(RoundTripEdges, MemoryModeStopsAtTheBlockEnd) {
    InflateHarness harness;
    Bytes data = MakeSample(SampleKind::Binary, 100000, 6);
    Bytes stream = RawDeflate(data, 6);
    for (size_t capacity : {size_t(0), size_t(1), size_t(2048), size_t(40000), data.size() - 1}) {
        InflateOutcome outcome = harness.InMemory(stream, capacity);
        EXPECT_EQ(outcome.result, 0);
        EXPECT_TRUE(outcome.output == Bytes(data.begin(), data.begin() + capacity)) << capacity;
    }
}

// Bytes after the stream stay with the source: whatever the decoder looked
// ahead at, it gives back.
TEST(RoundTripEdges, TrailingBytesStayUnread) {
    InflateHarness harness;
    for (int level : {0, 1, 6}) {
        for (size_t size : {size_t(0), size_t(10), size_t(5000)}) {
            Bytes data = MakeSample(SampleKind::Text, size, 8);
            Bytes stream = RawDeflate(data, level);
            Bytes padded = stream;
            padded.insert(padded.end(), 16, 0xA5);
            InflateOutcome outcome = harness.InMemory(padded, data.size());
            EXPECT_EQ(outcome.result, 0);
            EXPECT_TRUE(outcome.output == data);
            EXPECT_EQ(outcome.consumed, stream.size());
        }
    }
}

}  // namespace
