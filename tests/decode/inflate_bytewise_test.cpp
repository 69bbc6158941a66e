// The host's decoder (with its fast loop on 64-bit hosts) against the
// decoder as the 32-bit stub runs it, one bit step at a time: on valid,
// truncated and damaged streams both must leave everything the same, down
// to the input bytes taken and the bit buffer. Damaged streams must also
// always end, within their input and their output block.
#include <gtest/gtest.h>

#include <random>

#include "startup/sfx_context.h"
#include "tests/decode/inflate_harness.h"
#include "tests/decode/zlib_streams.h"

namespace {

enum class Path { Memory, File };

// Runs both decoders from the same window and input cell; expects the same
// outcome and returns it.
InflateOutcome RunBoth(InflateHarness& harness, const Bytes& stream, Path path, const Bytes& startWindow,
                       size_t capacity = 1 << 20) {
    InflateOutcome outcome[2];
    Decoder decoders[2] = {Decoder::Native, Decoder::Bytewise};
    for (int i = 0; i < 2; i++) {
        memcpy(harness.window(), startWindow.data(), WINDOW_SIZE);
        sfx.inputByte = 0x5A;
        outcome[i] = path == Path::Memory ? harness.InMemory(stream, capacity, decoders[i])
                                          : harness.FromFile(stream, decoders[i]);
    }
    const InflateOutcome& a = outcome[0];
    const InflateOutcome& b = outcome[1];
    EXPECT_EQ(a.result, b.result);
    EXPECT_TRUE(a.output == b.output) << "output differs";
    EXPECT_EQ(a.consumed, b.consumed);
    EXPECT_EQ(a.windowPos, b.windowPos);
    EXPECT_EQ(a.bitBuffer, b.bitBuffer);
    EXPECT_EQ(a.bitCount, b.bitCount);
    EXPECT_EQ(a.inputByte, b.inputByte);
    EXPECT_TRUE(a.window == b.window) << "window differs";
    EXPECT_LE(a.consumed, stream.size());
    EXPECT_TRUE(a.result >= 0 && a.result <= 2);
    return a;
}

class Bytewise : public testing::Test {
protected:
    Bytewise() : rng(12345), startWindow(MakeSample(SampleKind::Random, WINDOW_SIZE, 99)) {}

    // Streams of every block type: dynamic, fixed, stored, and mixtures.
    std::vector<Bytes> BaseStreams() {
        std::vector<Bytes> streams;
        streams.push_back(RawDeflate(MakeSample(SampleKind::Text, 90000, 1), 6));
        streams.push_back(RawDeflate(MakeSample(SampleKind::Binary, 50000, 2), 9));
        streams.push_back(RawDeflate(MakeSample(SampleKind::Runs, 70000, 3), 1));
        streams.push_back(RawDeflate(MakeSample(SampleKind::Text, 40000, 4), 6, Z_FIXED));
        streams.push_back(RawDeflate(MakeSample(SampleKind::Random, 5000, 5), 0));
        // Distances that reach before the start of the stream.
        streams.push_back(RawDeflate(MakeSample(SampleKind::Text, 20000, 6), 6, Z_DEFAULT_STRATEGY,
                                     MakeSample(SampleKind::Text, WINDOW_SIZE, 7)));
        return streams;
    }

    std::mt19937 rng;
    Bytes startWindow;
    InflateHarness harness;
};

TEST_F(Bytewise, ValidStreamsWithTrailingBytes) {
    for (const Bytes& base : BaseStreams()) {
        Bytes stream = base;
        stream.insert(stream.end(), {0x12, 0x34, 0x56, 0x78, 0x9A});
        EXPECT_EQ(RunBoth(harness, stream, Path::Memory, startWindow).result, 0);
        EXPECT_EQ(RunBoth(harness, stream, Path::File, startWindow).result, 0);
    }
}

TEST_F(Bytewise, TruncatedStreams) {
    for (const Bytes& base : BaseStreams()) {
        for (int i = 0; i < 12; i++) {
            Bytes stream(base.begin(), base.begin() + rng() % base.size());
            RunBoth(harness, stream, i % 2 ? Path::File : Path::Memory, startWindow);
        }
    }
}

TEST_F(Bytewise, DamagedStreams) {
    for (const Bytes& base : BaseStreams()) {
        for (int i = 0; i < 40; i++) {
            Bytes stream = base;
            // A few flipped bits, more often near the start where the
            // block headers and code lengths are.
            for (int flips = 1 + rng() % 3; flips > 0; flips--) {
                size_t at = rng() % 2 ? rng() % std::min<size_t>(stream.size(), 64) : rng() % stream.size();
                stream[at] ^= (uint8_t)(1u << (rng() % 8));
            }
            RunBoth(harness, stream, i % 4 == 0 ? Path::File : Path::Memory, startWindow, 1 << 17);
        }
    }
}

TEST_F(Bytewise, RandomBytes) {
    for (int i = 0; i < 300; i++) {
        Bytes stream = MakeSample(SampleKind::Random, rng() % 3000, (unsigned)i);
        // Mostly dynamic or fixed block headers, so that decoding gets going.
        if (!stream.empty() && i % 3) stream[0] = (uint8_t)((stream[0] & ~6) | (i % 2 ? 4 : 2));
        RunBoth(harness, stream, Path::Memory, startWindow, 1 << 16);
    }
}

}  // namespace
