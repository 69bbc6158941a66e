// Every stream zlib's deflate makes decodes to its data, by either path.
#include <gtest/gtest.h>

#include "startup/sfx_context.h"
#include "tests/decode/inflate_harness.h"
#include "tests/decode/zlib_streams.h"

namespace {

const DeflateSetting kSettings[] = {
    {"level0", 0, Z_DEFAULT_STRATEGY}, {"level1", 1, Z_DEFAULT_STRATEGY},
    {"level6", 6, Z_DEFAULT_STRATEGY}, {"level9", 9, Z_DEFAULT_STRATEGY},
    {"filtered", 6, Z_FILTERED},       {"huffmanOnly", 6, Z_HUFFMAN_ONLY},
    {"rle", 6, Z_RLE},                 {"fixedCodes", 6, Z_FIXED},
};

// Sizes around the window's and the I/O buffers' edges.
const size_t kSizes[] = {0, 1, 2047, 2048, 32767, 32768, 32769, 65537, 200000};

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

            InflateOutcome file = harness.FromFile(stream);
            EXPECT_EQ(file.result, 0);
            EXPECT_TRUE(file.output == data);
            EXPECT_EQ(file.consumed, stream.size());

            InflateOutcome bytewise = harness.InMemory(stream, data.size(), Decoder::Bytewise);
            EXPECT_EQ(bytewise.result, 0);
            EXPECT_TRUE(bytewise.output == data);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Zlib, RoundTrip, testing::ValuesIn(kSettings),
                         [](const testing::TestParamInfo<DeflateSetting>& p) { return p.param.name; });

// A stream's output is flushed in whole windows and once at the end; the
// output side receives every byte exactly once, so a 32768-byte stream
// ends with an empty final flush.
TEST(RoundTripEdges, WindowSizedStreamFlushesOnce) {
    InflateHarness harness;
    Bytes data = MakeSample(SampleKind::Text, 32768, 7);
    InflateOutcome outcome = harness.InMemory(RawDeflate(data, 6), data.size());
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.windowPos, 0);
    EXPECT_TRUE(outcome.output == data);
}

// Distances may reach before the stream's start: into a fresh window they
// copy zeros, otherwise what the previous stream left there. zlib's preset
// dictionary makes such streams.
TEST(RoundTripEdges, DistancesBeforeTheStartReadTheWindow) {
    InflateHarness harness;
    Bytes zeros(WINDOW_SIZE, 0);
    Bytes data = MakeSample(SampleKind::Runs, 5000, 3);
    InflateOutcome fresh = harness.InMemory(RawDeflate(data, 9, Z_DEFAULT_STRATEGY, zeros), data.size());
    EXPECT_EQ(fresh.result, 0);
    EXPECT_TRUE(fresh.output == data);

    // A first stream of exactly one window leaves all of it behind.
    Bytes first = MakeSample(SampleKind::Text, WINDOW_SIZE, 4);
    ASSERT_EQ(harness.InMemory(RawDeflate(first, 6), first.size()).result, 0);
    Bytes second = MakeSample(SampleKind::Text, 70000, 5);
    Bytes stream = RawDeflate(second, 9, Z_DEFAULT_STRATEGY, first);
    for (Decoder decoder : {Decoder::Native, Decoder::Bytewise}) {
        // Each run starts on the window the first stream left.
        ASSERT_EQ(harness.InMemory(RawDeflate(first, 6), first.size()).result, 0);
        InflateOutcome outcome = harness.InMemory(stream, second.size(), decoder);
        EXPECT_EQ(outcome.result, 0);
        EXPECT_TRUE(outcome.output == second);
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

// Bytes after the stream stay with the source, except the lookahead: the
// decoder fetches at most two of them.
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
            EXPECT_GE(outcome.consumed, stream.size());
            EXPECT_LE(outcome.consumed, stream.size() + 2);
        }
    }
}

}  // namespace
