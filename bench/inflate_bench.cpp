// Inflate speed: this decoder against zlib's inflate and libdeflate on the
// same raw streams (zlib level 6), in MB/s of output.
//
// The corpus is generated (the same every run): text-like, binary-like,
// incompressible and run-heavy data, 72 MB in all. Our decoder runs in
// memory mode into one block (the built-in streams' path) and in file mode
// (2048-byte reads through RefillInput, CRC and writes to /dev/null, the
// entries' path); zlib and libdeflate decode whole buffers at once.
//
// Usage: inflate_bench [passes]   (best of `passes`, default 5)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <vector>

#ifdef SFX_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "decode/crc32.h"
#include "decode/inflate.h"
#include "output/output_sink.h"
#include "startup/sfx_context.h"

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// Corpus

static Bytes TextLike(size_t size, std::mt19937& rng) {
    // Words of a Zipf-like vocabulary, sentences and lines.
    std::vector<std::string> words;
    const char* syllables[] = {"ar", "co", "va", "ex", "tra", "ct", "or", "zip", "fi", "le", "de", "in",
                               "fla", "te", "win", "dow", "by", "tes", "the", "and", "of", "to"};
    for (int i = 0; i < 4000; i++) {
        std::string w;
        for (int n = 1 + (int)(rng() % 3); n > 0; n--) w += syllables[rng() % 22];
        words.push_back(w);
    }
    Bytes out;
    out.reserve(size + 64);
    int column = 0;
    while (out.size() < size) {
        double u = std::uniform_real_distribution<double>(0, 1)(rng);
        const std::string& w = words[(size_t)(words.size() * u * u * u)];
        out.insert(out.end(), w.begin(), w.end());
        column += (int)w.size() + 1;
        if (rng() % 13 == 0) out.push_back('.');
        if (column > 70) {
            out.push_back('\n');
            column = 0;
        } else {
            out.push_back(' ');
        }
    }
    out.resize(size);
    return out;
}

static Bytes BinaryLike(size_t size, std::mt19937& rng) {
    // Records: counters, small fields, some floats and noise.
    Bytes out;
    out.reserve(size + 32);
    uint32_t id = 0;
    while (out.size() < size) {
        uint8_t rec[32];
        id += 1 + rng() % 3;
        memcpy(rec, &id, 4);
        rec[4] = (uint8_t)(rng() % 5);
        rec[5] = (uint8_t)(rng() % 2);
        rec[6] = rec[7] = 0;
        float f = (float)(id % 1000) * 0.25f;
        memcpy(rec + 8, &f, 4);
        for (int i = 12; i < 24; i++) rec[i] = (uint8_t)(rng() % 4 ? 0 : rng());
        for (int i = 24; i < 32; i++) rec[i] = (uint8_t)("RECORD01"[i - 24] + (rng() % 16 == 0));
        out.insert(out.end(), rec, rec + 32);
    }
    out.resize(size);
    return out;
}

static Bytes Incompressible(size_t size, std::mt19937& rng) {
    Bytes out(size);
    for (auto& b : out) b = (uint8_t)rng();
    return out;
}

static Bytes Runs(size_t size, std::mt19937& rng) {
    // Long runs and repeated short patterns, as in images and sparse files.
    Bytes out;
    out.reserve(size + 4096);
    while (out.size() < size) {
        if (rng() % 3) {
            out.insert(out.end(), 1 + rng() % 3000, (uint8_t)(rng() % 3 ? 0 : rng()));
        } else {
            uint8_t pattern[7];
            size_t period = 2 + rng() % 6;
            for (size_t i = 0; i < period; i++) pattern[i] = (uint8_t)rng();
            for (size_t n = rng() % 2000; n > 0; n--) out.push_back(pattern[n % period]);
        }
    }
    out.resize(size);
    return out;
}

static Bytes RawDeflate(const Bytes& data, int level) {
    z_stream z = {};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, (uLong)data.size()));
    z.next_in = (Bytef*)data.data();
    z.avail_in = (uInt)data.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct Sample {
    const char* name;
    Bytes data;
    Bytes stream;
};

// ---------------------------------------------------------------------------
// Decoders

static void SetUpDecoder() {
    BuildCrcTable();
    sfx.window = (BYTE*)calloc(1, WINDOW_ALLOCATION);
    sfx.inputBuffer = (BYTE*)calloc(1, IO_BUFFER_ALLOCATION);
    sfx.outputBuffer = (BYTE*)calloc(1, IO_BUFFER_ALLOCATION);
}

static bool OursInMemory(const Sample& s, Bytes& out) {
    sfx.inputFile = 0;
    sfx.inputNext = s.stream.data();
    sfx.inputCount = (int)s.stream.size();
    BeginMemoryOutput(out.data(), (unsigned)out.size());
    int result = InflateStream();
    EndMemoryOutput();
    return result == 0;
}

// The entry path: the stream in a file, read 2048 bytes at a time; the
// output checksummed and written to /dev/null.
static std::string streamFile;
static bool OursThroughFiles(const Sample& s, uint32_t* crc) {
    sfx.inputFile = _lopen(streamFile.c_str(), OF_READ);
    sfx.outputFile = _lopen("Z:\\dev\\null", 1);
    sfx.localHeader.compressedSize = (uint32_t)s.stream.size();
    sfx.inputCount = 0;
    sfx.decodingToMemory = false;
    sfx.outputPointer = sfx.outputBuffer;
    sfx.outputCount = 0;
    sfx.crcRegister = 0xFFFFFFFF;
    int result = InflateStream();
    sfx.crcRegister = UpdateCrc(sfx.crcRegister, sfx.outputBuffer, sfx.outputCount);
    *crc = ~sfx.crcRegister;
    _lclose(sfx.inputFile);
    _lclose(sfx.outputFile);
    sfx.inputFile = sfx.outputFile = 0;
    return result == 0;
}

static bool Zlib(const Sample& s, Bytes& out) {
    static z_stream z;
    static bool ready = false;
    if (!ready) {
        inflateInit2(&z, -15);
        ready = true;
    }
    inflateReset(&z);
    z.next_in = (Bytef*)s.stream.data();
    z.avail_in = (uInt)s.stream.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    return inflate(&z, Z_FINISH) == Z_STREAM_END;
}

#ifdef SFX_HAVE_LIBDEFLATE
static bool Libdeflate(const Sample& s, Bytes& out) {
    static libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    size_t actual = 0;
    return libdeflate_deflate_decompress(d, s.stream.data(), s.stream.size(), out.data(), out.size(), &actual) ==
               LIBDEFLATE_SUCCESS &&
           actual == out.size();
}
#endif

// Best time of `passes` runs, in seconds.
static double BestTime(int passes, const std::function<bool()>& run) {
    double best = 1e30;
    for (int i = 0; i < passes; i++) {
        auto start = std::chrono::steady_clock::now();
        if (!run()) {
            fprintf(stderr, "decoder failed\n");
            exit(1);
        }
        std::chrono::duration<double> t = std::chrono::steady_clock::now() - start;
        best = std::min(best, t.count());
    }
    return best;
}

int main(int argc, char** argv) {
    int passes = argc > 1 ? atoi(argv[1]) : 5;
    if (passes < 1) passes = 1;
    std::mt19937 rng(2024);
    const size_t MB = 1 << 20;
    std::vector<Sample> samples;
    samples.push_back({"text", TextLike(32 * MB, rng), {}});
    samples.push_back({"binary", BinaryLike(16 * MB, rng), {}});
    samples.push_back({"incompressible", Incompressible(8 * MB, rng), {}});
    samples.push_back({"runs", Runs(16 * MB, rng), {}});
    for (Sample& s : samples) s.stream = RawDeflate(s.data, 6);

    SetUpDecoder();
    char tempName[] = "/tmp/inflate-bench-XXXXXX";
    int fd = mkstemp(tempName);
    streamFile = std::string("Z:") + tempName;
    std::replace(streamFile.begin(), streamFile.end(), '/', '\\');

    printf("raw deflate, zlib level 6; MB/s of output, best of %d\n\n", passes);
    printf("%-15s %8s %6s %10s %10s %10s %11s %10s %10s\n", "sample", "MB", "ratio", "ours mem", "ours file",
           "zlib", "libdeflate", "ours/zlib", "ours/ldf");
    double total[4] = {0, 0, 0, 0};
    double totalBytes = 0;
    for (const Sample& s : samples) {
        Bytes out(s.data.size());
        if (ftruncate(fd, 0) != 0 || pwrite(fd, s.stream.data(), s.stream.size(), 0) != (ssize_t)s.stream.size()) {
            perror("temp file");
            return 1;
        }
        double t[4] = {0, 0, 0, 0};
        t[0] = BestTime(passes, [&] { return OursInMemory(s, out); });
        if (out != s.data) {
            fprintf(stderr, "%s: our output differs\n", s.name);
            return 1;
        }
        uint32_t crc = 0;
        t[1] = BestTime(passes, [&] { return OursThroughFiles(s, &crc); });
        if (crc != (uint32_t)crc32(0, s.data.data(), (uInt)s.data.size())) {
            fprintf(stderr, "%s: file-mode CRC differs\n", s.name);
            return 1;
        }
        t[2] = BestTime(passes, [&] { return Zlib(s, out); });
#ifdef SFX_HAVE_LIBDEFLATE
        t[3] = BestTime(passes, [&] { return Libdeflate(s, out); });
#endif
        double mb = (double)s.data.size() / 1e6;
        totalBytes += mb;
        for (int i = 0; i < 4; i++) total[i] += t[i];
        printf("%-15s %8.1f %6.3f %10.0f %10.0f %10.0f %11.0f %10.2f %10.2f\n", s.name, mb,
               (double)s.stream.size() / (double)s.data.size(), mb / t[0], mb / t[1], mb / t[2],
               t[3] > 0 ? mb / t[3] : 0.0, t[2] / t[0], t[3] > 0 ? t[3] / t[0] : 0.0);
    }
    printf("%-15s %8.1f %6s %10.0f %10.0f %10.0f %11.0f %10.2f %10.2f\n", "all", totalBytes, "",
           totalBytes / total[0], totalBytes / total[1], totalBytes / total[2],
           total[3] > 0 ? totalBytes / total[3] : 0.0, total[2] / total[0], total[3] > 0 ? total[3] / total[0] : 0.0);
    close(fd);
    unlink(tempName);
    return 0;
}
