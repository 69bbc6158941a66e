#include "tests/decode/inflate_harness.h"

#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "decode/code_tables.h"
#include "core/sfx_context.h"

const char* DecoderName(Decoder decoder) {
    switch (decoder) {
    case Decoder::Native: return "native";
    case Decoder::Narrow: return "narrow";
    default: return "bytewise";
    }
}

Bytes InflateOutcome::Decoded() const {
    Bytes all = output;
    all.insert(all.end(), pending.begin(), pending.end());
    return all;
}

InflateHarness::InflateHarness() {
    area_ = (uint8_t*)calloc(1, DECODE_AREA_ALLOCATION);
    tables_ = (InflateTables*)calloc(1, sizeof(InflateTables));
}

InflateHarness::~InflateHarness() {
    free(area_);
    free(tables_);
}

namespace {

// Where the drained bytes go: a bounded block, or a growing vector.
struct Sink {
    uint8_t* block = nullptr;
    size_t room = 0;
    Bytes* all = nullptr;
    size_t stored = 0;
    size_t drained = 0;
    uint32_t crc = 0;
};

void Drain(Inflater* z, const uint8_t* data, size_t count) {
    Sink* sink = (Sink*)z->user;
    sink->drained += count;
    sink->crc = (uint32_t)crc32(sink->crc, data, (uInt)count);
    if (sink->all) {
        sink->all->insert(sink->all->end(), data, data + count);
        return;
    }
    size_t n = count < sink->room ? count : sink->room;
    memcpy(sink->block + sink->stored, data, n);
    sink->stored += n;
    sink->room -= n;
}

}  // namespace

InflateOutcome InflateHarness::Run(Inflater* z, Decoder decoder) {
    z->area = area_;
    if (!z->areaSize) z->areaSize = DECODE_AREA_SIZE;
    z->tables = tables_;
    z->drain = Drain;
    InflateOutcome outcome;
    switch (decoder) {
    case Decoder::Native: outcome.result = InflateStream(z); break;
    case Decoder::Narrow: outcome.result = InflateStreamNarrow(z); break;
    case Decoder::Bytewise: outcome.result = InflateStreamBytewise(z); break;
    }
    outcome.pending.assign(z->drained, z->out);
    outcome.bitBuffer = z->bitBuffer;
    outcome.bitCount = z->bitCount;
    const Sink* sink = (const Sink*)z->user;  // each caller's user data starts with its Sink
    outcome.decodedSize = sink->drained + outcome.pending.size();
    // (zlib's crc32 of a null buffer is its initial value, not the CRC so far.)
    outcome.decodedCrc = outcome.pending.empty() ? sink->crc
                                                 : (uint32_t)crc32(sink->crc, outcome.pending.data(),
                                                                   (uInt)outcome.pending.size());
    return outcome;
}

InflateOutcome InflateHarness::InMemory(const Bytes& stream, size_t capacity, Decoder decoder) {
    // Exact-size blocks, so that the sanitizers see any access beyond them.
    std::unique_ptr<uint8_t[]> input(new uint8_t[stream.size() + (stream.empty() ? 1 : 0)]);
    if (!stream.empty()) memcpy(input.get(), stream.data(), stream.size());
    std::unique_ptr<uint8_t[]> block(new uint8_t[capacity + (capacity == 0 ? 1 : 0)]);
    Sink sink;
    sink.block = block.get();
    sink.room = capacity;
    Inflater z = {};
    z.next = input.get();
    z.end = input.get() + stream.size();
    z.user = &sink;
    InflateOutcome outcome = Run(&z, decoder);
    outcome.output.assign(block.get(), block.get() + sink.stored);
    outcome.consumed = (size_t)(z.next - input.get());
    return outcome;
}

namespace {

struct PieceFeed {
    Sink sink;  // first: the drain finds it through z->user
    const Bytes* stream;
    size_t pieceSize;
    size_t handed = 0;
    std::unique_ptr<uint8_t[]> piece;
};

bool FeedPiece(Inflater* z) {
    PieceFeed* feed = (PieceFeed*)z->user;
    size_t left = feed->stream->size() - feed->handed;
    if (left == 0) return false;
    size_t n = left < feed->pieceSize ? left : feed->pieceSize;
    feed->piece.reset(new uint8_t[n]);
    memcpy(feed->piece.get(), feed->stream->data() + feed->handed, n);
    feed->handed += n;
    z->next = feed->piece.get();
    z->end = feed->piece.get() + n;
    return true;
}

}  // namespace

InflateOutcome InflateHarness::InPieces(const Bytes& stream, size_t pieceSize, Decoder decoder, size_t areaSize) {
    Bytes all;
    PieceFeed feed;
    feed.sink.all = &all;
    feed.stream = &stream;
    feed.pieceSize = pieceSize;
    Inflater z = {};
    z.refill = FeedPiece;
    z.user = &feed;
    z.areaSize = areaSize;
    InflateOutcome outcome = Run(&z, decoder);
    outcome.output = all;
    outcome.consumed = feed.handed - (size_t)(z.end - z.next);
    return outcome;
}

Bytes ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

Bytes FromHex(const std::string& hex) {
    Bytes bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back((uint8_t)strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
    return bytes;
}

uint32_t Crc32Of(const Bytes& data) {
    return (uint32_t)crc32(0, data.data(), (uInt)data.size());
}
