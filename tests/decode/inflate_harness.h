// Running the decoder in a test: sfx's buffers, both input paths, and the
// state the decoder leaves behind.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// The decoder built as this host runs it (with the fast loop on 64-bit
// hosts), or as the 32-bit stub runs it: every symbol one bit step at a time
// (decode/inflate.cpp compiled a second time with SFX_INFLATE_BYTEWISE).
enum class Decoder { Native, Bytewise };

int InflateStreamBytewise();

struct InflateOutcome {
    int result = -1;
    Bytes output;         // every byte handed to the output side
    size_t consumed = 0;  // input bytes the decoder took from the byte source
    uint16_t windowPos = 0;
    uint32_t bitBuffer = 0;
    uint16_t bitCount = 0;
    uint16_t inputByte = 0;
    Bytes window;         // the 32768 bytes of the window afterwards

    // The bytes decoded since the last window flush (after a failure, the
    // part of the output that was never flushed).
    Bytes Unflushed() const { return Bytes(window.begin(), window.begin() + windowPos); }
    // Everything decoded: flushed, then unflushed after a failure.
    Bytes Decoded() const;
};

// Sets up sfx for decoding (a zero-filled window and the I/O buffers, as
// start-up allocates them) and releases it again. One at a time.
class InflateHarness {
public:
    InflateHarness();
    ~InflateHarness();
    InflateHarness(const InflateHarness&) = delete;
    InflateHarness& operator=(const InflateHarness&) = delete;

    // Memory mode: the stream in a block of exactly its size, the output into
    // a block of `capacity` bytes (as the built-in streams are unpacked).
    InflateOutcome InMemory(const Bytes& stream, size_t capacity, Decoder decoder = Decoder::Native);

    // File mode: the stream as an entry's data in a file, read through
    // RefillInput 2048 bytes at a time, the output written to a file.
    InflateOutcome FromFile(const Bytes& stream, Decoder decoder = Decoder::Native);

    uint8_t* window() { return window_; }

private:
    InflateOutcome Finish(int result, size_t consumed);
    std::string TempPath(const char* name) const;

    uint8_t* window_;
    uint8_t* inputBuffer_;
    uint8_t* outputBuffer_;
};

// Windows-form path ("Z:\tmp\x") of a POSIX path, for the platform calls.
std::string WindowsPath(const std::string& posixPath);

Bytes ReadWholeFile(const std::string& path);
Bytes FromHex(const std::string& hex);
uint32_t Crc32Of(const Bytes& data);
