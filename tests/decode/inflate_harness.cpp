#include "tests/decode/inflate_harness.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "decode/crc32.h"
#include "decode/inflate.h"
#include "output/output_sink.h"
#include "startup/sfx_context.h"

Bytes InflateOutcome::Decoded() const {
    Bytes all = output;
    if (result != 0) all.insert(all.end(), window.begin(), window.begin() + windowPos);
    return all;
}

InflateHarness::InflateHarness() {
    window_ = (uint8_t*)calloc(1, WINDOW_ALLOCATION);
    inputBuffer_ = (uint8_t*)calloc(1, IO_BUFFER_ALLOCATION);
    outputBuffer_ = (uint8_t*)calloc(1, IO_BUFFER_ALLOCATION);
    sfx.window = window_;
    sfx.inputBuffer = inputBuffer_;
    sfx.outputBuffer = outputBuffer_;
    sfx.inputByte = 0;
    BuildCrcTable();
}

InflateHarness::~InflateHarness() {
    sfx.window = nullptr;
    sfx.inputBuffer = nullptr;
    sfx.outputBuffer = nullptr;
    free(window_);
    free(inputBuffer_);
    free(outputBuffer_);
}

static int RunDecoder(Decoder decoder) {
    return decoder == Decoder::Native ? InflateStream() : InflateStreamBytewise();
}

InflateOutcome InflateHarness::Finish(int result, size_t consumed) {
    InflateOutcome outcome;
    outcome.result = result;
    outcome.consumed = consumed;
    outcome.windowPos = sfx.windowPos;
    outcome.bitBuffer = sfx.bitBuffer;
    outcome.bitCount = sfx.bitCount;
    outcome.inputByte = sfx.inputByte;
    outcome.window.assign(window_, window_ + WINDOW_SIZE);
    return outcome;
}

InflateOutcome InflateHarness::InMemory(const Bytes& stream, size_t capacity, Decoder decoder) {
    // Exact-size blocks, so that the sanitizers see any access beyond them.
    std::unique_ptr<uint8_t[]> input(new uint8_t[stream.size() + (stream.empty() ? 1 : 0)]);
    if (!stream.empty()) memcpy(input.get(), stream.data(), stream.size());
    std::unique_ptr<uint8_t[]> block(new uint8_t[capacity + (capacity == 0 ? 1 : 0)]);

    sfx.inputFile = 0;
    sfx.inputNext = input.get();
    sfx.inputCount = (int)stream.size();
    BeginMemoryOutput(block.get(), (unsigned)capacity);
    int result = RunDecoder(decoder);
    size_t stored = (size_t)(sfx.outputPointer - block.get());
    size_t consumed = (size_t)(sfx.inputNext - input.get());
    EndMemoryOutput();

    InflateOutcome outcome = Finish(result, consumed);
    outcome.output.assign(block.get(), block.get() + stored);
    return outcome;
}

std::string InflateHarness::TempPath(const char* name) const {
    static int serial = 0;
    char path[256];
    snprintf(path, sizeof path, "/tmp/sfx-inflate-%d-%d-%s", (int)getpid(), ++serial, name);
    return path;
}

InflateOutcome InflateHarness::FromFile(const Bytes& stream, Decoder decoder) {
    std::string inPath = TempPath("in"), outPath = TempPath("out");
    {
        std::ofstream file(inPath, std::ios::binary);
        file.write((const char*)stream.data(), (std::streamsize)stream.size());
    }
    sfx.inputFile = _lopen(WindowsPath(inPath).c_str(), OF_READ);
    sfx.outputFile = _lcreat(WindowsPath(outPath).c_str(), 0);
    sfx.localHeader.compressedSize = (uint32_t)stream.size();
    sfx.inputCount = 0;
    sfx.inputNext = inputBuffer_;
    sfx.decodingToMemory = false;
    sfx.outputPointer = outputBuffer_;
    sfx.outputCount = 0;
    sfx.crcRegister = 0xFFFFFFFF;

    int result = RunDecoder(decoder);
    // Whatever is still in the input buffer was read from the file but not
    // taken by the decoder.
    size_t consumed = stream.size() - sfx.localHeader.compressedSize - (size_t)sfx.inputCount;
    unsigned pending = sfx.outputCount;
    _lclose(sfx.inputFile);
    _lclose(sfx.outputFile);
    sfx.inputFile = sfx.outputFile = 0;

    InflateOutcome outcome = Finish(result, consumed);
    outcome.output = ReadWholeFile(outPath);
    outcome.output.insert(outcome.output.end(), outputBuffer_, outputBuffer_ + pending);
    unlink(inPath.c_str());
    unlink(outPath.c_str());
    return outcome;
}

std::string WindowsPath(const std::string& posixPath) {
    std::string path = "Z:" + posixPath;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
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
