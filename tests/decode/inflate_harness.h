// Running the decoder in a test: its area and tables, the input whole or in
// pieces, and the state it leaves behind.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "decode/inflate.h"

using Bytes = std::vector<uint8_t>;

// The decoder as this host runs it (the fast loop with a 64-bit bit buffer
// on 64-bit hosts); with the 32-bit bit buffer the 32-bit stub uses; and
// one symbol at a time, the reference the other two must match exactly.
// Each is decode/inflate.cpp compiled again under another name.
enum class Decoder { Native, Narrow, Bytewise };
const Decoder kAllDecoders[] = {Decoder::Native, Decoder::Narrow, Decoder::Bytewise};
const char* DecoderName(Decoder decoder);

int InflateStreamNarrow(Inflater* z);
int InflateStreamBytewise(Inflater* z);

struct InflateOutcome {
    int result = -1;
    Bytes output;         // every byte handed to the drain
    Bytes pending;        // bytes decoded after the last drain (left by a failure)
    size_t consumed = 0;  // input bytes the decoder took and did not give back
    uint32_t bitBuffer = 0;
    unsigned bitCount = 0;
    // Everything decoded, drained or not, even beyond a memory block's end:
    // how much and its CRC-32. Decoders that drain at other points agree on
    // these, whatever `output` kept and `pending` holds.
    size_t decodedSize = 0;
    uint32_t decodedCrc = 0;

    // Everything decoded: drained, then what a failure left undrained (in
    // memory mode as far as the block kept it).
    Bytes Decoded() const;
};

// A decode area and tables, as start-up allocates them; the area is kept
// from run to run, so a test can see that nothing of an earlier stream
// leaks into a later one.
class InflateHarness {
public:
    InflateHarness();
    ~InflateHarness();
    InflateHarness(const InflateHarness&) = delete;
    InflateHarness& operator=(const InflateHarness&) = delete;

    // The stream in one block of exactly its size; the output into a block
    // of `capacity` bytes, as the built-in streams are unpacked (bytes
    // beyond it are dropped).
    InflateOutcome InMemory(const Bytes& stream, size_t capacity, Decoder decoder = Decoder::Native);

    // The stream handed over in pieces of `pieceSize` bytes (each in a block
    // of exactly its size), the output collected whole, as entries are
    // extracted. An area of `areaSize` bytes (0: the program's).
    InflateOutcome InPieces(const Bytes& stream, size_t pieceSize, Decoder decoder = Decoder::Native,
                            size_t areaSize = 0);

    uint8_t* area() { return area_; }

private:
    InflateOutcome Run(Inflater* z, Decoder decoder);

    uint8_t* area_;
    InflateTables* tables_;
};

Bytes ReadWholeFile(const std::string& path);
Bytes FromHex(const std::string& hex);
uint32_t Crc32Of(const Bytes& data);
