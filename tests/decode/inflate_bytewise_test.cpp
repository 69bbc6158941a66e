// The host's decoder (with its fast loop) and the fast loop with the 32-bit
// stub's bit buffer against the reference that decodes one symbol at a
// time: on valid, truncated and damaged streams all must leave everything
// the same, down to the input bytes taken and the bit buffer. Damaged
// streams must also always end, within their input and their output block.
#include <gtest/gtest.h>

#include <random>

#include "core/sfx_context.h"
#include "tests/decode/inflate_harness.h"
#include "tests/decode/zlib_streams.h"

namespace {

enum class Path { Memory, Pieces };

// Runs the three decoders, each on an area full of an earlier stream's
// bytes; expects the same outcome and returns it.
InflateOutcome RunAll(InflateHarness& harness, const Bytes& stream, Path path, const Bytes& dirt,
                      size_t capacity = 1 << 20) {
    InflateOutcome outcome[3];
    for (int i = 0; i < 3; i++) {
        memcpy(harness.area(), dirt.data(), dirt.size());
        outcome[i] = path == Path::Memory ? harness.InMemory(stream, capacity, kAllDecoders[i])
                                          : harness.InPieces(stream, 1000 + i, kAllDecoders[i]);
    }
    const InflateOutcome& reference = outcome[2];
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(DecoderName(kAllDecoders[i]));
        const InflateOutcome& a = outcome[i];
        EXPECT_EQ(a.result, reference.result);
        EXPECT_EQ(a.decodedSize, reference.decodedSize);
        EXPECT_EQ(a.decodedCrc, reference.decodedCrc) << "output differs";
        if (path == Path::Memory) {
            EXPECT_EQ(a.consumed, reference.consumed);
            EXPECT_EQ(a.bitBuffer, reference.bitBuffer);
            EXPECT_EQ(a.bitCount, reference.bitCount);
        }
    }
    EXPECT_LE(reference.consumed, stream.size());
    EXPECT_TRUE(reference.result >= 0 && reference.result <= 2);
    return reference;
}

class Bytewise : public testing::Test {
protected:
    Bytewise() : rng(12345), dirt(MakeSample(SampleKind::Random, DECODE_AREA_SIZE, 99)) {}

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
                                     MakeSample(SampleKind::Text, INFLATE_HISTORY, 7)));
        // Long codes: sub-tables of both codes.
        streams.push_back(RawDeflate(MakeSample(SampleKind::Binary, 300000, 8), 9));
        return streams;
    }

    std::mt19937 rng;
    Bytes dirt;
    InflateHarness harness;
};

TEST_F(Bytewise, ValidStreamsWithTrailingBytes) {
    for (const Bytes& base : BaseStreams()) {
        Bytes stream = base;
        stream.insert(stream.end(), {0x12, 0x34, 0x56, 0x78, 0x9A});
        EXPECT_EQ(RunAll(harness, stream, Path::Memory, dirt).result, 0);
        EXPECT_EQ(RunAll(harness, stream, Path::Pieces, dirt).result, 0);
    }
}

TEST_F(Bytewise, TruncatedStreams) {
    for (const Bytes& base : BaseStreams()) {
        for (int i = 0; i < 12; i++) {
            Bytes stream(base.begin(), base.begin() + rng() % base.size());
            RunAll(harness, stream, i % 2 ? Path::Pieces : Path::Memory, dirt);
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
            RunAll(harness, stream, i % 4 == 0 ? Path::Pieces : Path::Memory, dirt, 1 << 17);
        }
    }
}

TEST_F(Bytewise, RandomBytes) {
    for (int i = 0; i < 300; i++) {
        Bytes stream = MakeSample(SampleKind::Random, rng() % 3000, (unsigned)i);
        // Mostly dynamic or fixed block headers, so that decoding gets going.
        if (!stream.empty() && i % 3) stream[0] = (uint8_t)((stream[0] & ~6) | (i % 2 ? 4 : 2));
        RunAll(harness, stream, Path::Memory, dirt, 1 << 16);
    }
}

}  // namespace
