// Inflate speed: this decoder against zlib's inflate and libdeflate on the
// same raw streams, in MB/s of output.
//
// The streams are generated (the same every run: text-like, binary-like,
// incompressible and run-heavy data, 72 MB in all, zlib level 6), or they
// are the deflated entries of a ZIP archive given with --zip (the
// extraction benchmark's corpus, say). Our decoder runs as entries are
// extracted: the stream in 64 KiB pieces, the output drained from its area
// (column "ours": drained to nowhere, the decoder alone; "ours+crc": each
// piece also checksummed, as the program does). zlib and libdeflate decode
// whole buffers at once into the final buffer.
//
// Usage: inflate_bench [--zip ARCHIVE] [passes]   (best of `passes`, default 5)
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

#include "core/zip_format.h"
#include "decode/code_tables.h"
#include "decode/crc32.h"
#include "decode/inflate.h"
#include "core/sfx_context.h"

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

// One raw deflate stream and what it decodes to.
struct Stream {
    Bytes data;
    size_t size;
    uint32_t crc;
};

// A named set of streams, timed together.
struct Sample {
    std::string name;
    std::vector<Stream> streams;
    size_t bytes() const {
        size_t n = 0;
        for (const Stream& s : streams) n += s.size;
        return n;
    }
};

// The deflated entries of a ZIP archive, by its local headers (the sizes
// must be in them: no data descriptors).
static Sample ZipEntries(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) {
        perror(path);
        exit(1);
    }
    Bytes zip;
    uint8_t piece[1 << 16];
    for (size_t n; (n = fread(piece, 1, sizeof piece, f)) > 0;) zip.insert(zip.end(), piece, piece + n);
    fclose(f);
    Sample sample{std::string("entries of ") + path, {}};
    for (size_t at = 0;
         at + LOCAL_HEADER_SIZE <= zip.size() && ReadU32(&zip[at]) == ZipSignatureValue(SIG_LOCAL_HEADER);) {
        const uint8_t* h = &zip[at];
        uint32_t packed = ReadU32(h + LOCAL_PACKED), size = ReadU32(h + LOCAL_SIZE);
        size_t data = at + LOCAL_HEADER_SIZE + ReadU16(h + LOCAL_NAME_LENGTH) + ReadU16(h + LOCAL_EXTRA_LENGTH);
        if ((ReadU16(h + LOCAL_FLAGS) & FLAG_DATA_DESCRIPTOR) || data + packed > zip.size()) {
            fprintf(stderr, "%s: an entry without sizes in its local header\n", path);
            exit(1);
        }
        if (ReadU16(h + LOCAL_METHOD) == METHOD_DEFLATED)
            sample.streams.push_back({Bytes(&zip[data], &zip[data] + packed), size, ReadU32(h + LOCAL_CRC)});
        at = data + packed;
    }
    return sample;
}

// ---------------------------------------------------------------------------
// Decoders

static uint8_t* area;
static InflateTables* tables;

static void SetUpDecoder() {
    BuildCrcTable();
    area = (uint8_t*)calloc(1, DECODE_AREA_ALLOCATION);
    tables = (InflateTables*)calloc(1, sizeof(InflateTables));
}

struct Run {
    const Bytes* stream;
    size_t handed;
    size_t produced;
    uint32_t crc;
    bool withCrc;
};

static bool NextPiece(Inflater* z) {
    Run* run = (Run*)z->user;
    size_t left = run->stream->size() - run->handed;
    if (left == 0) return false;
    size_t n = std::min<size_t>(left, INPUT_PIECE_SIZE);
    z->next = run->stream->data() + run->handed;
    z->end = z->next + n;
    run->handed += n;
    return true;
}

static void Drain(Inflater* z, const uint8_t* data, size_t count) {
    Run* run = (Run*)z->user;
    run->produced += count;
    if (run->withCrc) run->crc = UpdateCrc(run->crc, data, count);
}

// One stream as an entry is extracted; false unless it decodes to `size`
// bytes (with the given CRC, when `withCrc`).
static bool Ours(const Bytes& stream, size_t size, bool withCrc, uint32_t crc) {
    Run run = {&stream, 0, 0, 0xFFFFFFFFu, withCrc};
    Inflater z = {};
    z.refill = NextPiece;
    z.area = area;
    z.areaSize = DECODE_AREA_SIZE;
    z.drain = Drain;
    z.tables = tables;
    z.user = &run;
    return InflateStream(&z) == INFLATE_OK && run.produced == size && (!withCrc || ~run.crc == crc);
}

static bool Zlib(const Stream& s, Bytes& out) {
    static z_stream z;
    static bool ready = false;
    if (!ready) {
        inflateInit2(&z, -15);
        ready = true;
    }
    inflateReset(&z);
    z.next_in = (Bytef*)s.data.data();
    z.avail_in = (uInt)s.data.size();
    z.next_out = out.data();
    z.avail_out = (uInt)s.size;
    return inflate(&z, Z_FINISH) == Z_STREAM_END;
}

#ifdef SFX_HAVE_LIBDEFLATE
static bool Libdeflate(const Stream& s, Bytes& out) {
    static libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    size_t actual = 0;
    return libdeflate_deflate_decompress(d, s.data.data(), s.data.size(), out.data(), s.size, &actual) ==
               LIBDEFLATE_SUCCESS &&
           actual == s.size;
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

// Runs `decode` over every stream of the sample; false when one fails.
static bool Each(const Sample& sample, const std::function<bool(const Stream&)>& decode) {
    for (const Stream& s : sample.streams) {
        if (!decode(s)) return false;
    }
    return true;
}

int main(int argc, char** argv) {
    const char* zipPath = nullptr;
    int passes = 5;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--zip") == 0 && i + 1 < argc) zipPath = argv[++i];
        else passes = atoi(argv[i]);
    }
    if (passes < 1) passes = 1;
    std::vector<Sample> samples;
    if (zipPath) {
        samples.push_back(ZipEntries(zipPath));
    } else {
        std::mt19937 rng(2024);
        const size_t MB = 1 << 20;
        std::vector<std::pair<const char*, Bytes>> generated;
        generated.push_back({"text", TextLike(32 * MB, rng)});
        generated.push_back({"binary", BinaryLike(16 * MB, rng)});
        generated.push_back({"incompressible", Incompressible(8 * MB, rng)});
        generated.push_back({"runs", Runs(16 * MB, rng)});
        for (auto& g : generated) {
            uint32_t crc = (uint32_t)crc32(0, g.second.data(), (uInt)g.second.size());
            samples.push_back({g.first, {{RawDeflate(g.second, 6), g.second.size(), crc}}});
        }
    }
    SetUpDecoder();

    printf("%s; MB/s of output, best of %d\n\n", zipPath ? "ZIP entries" : "raw deflate, zlib level 6", passes);
    printf("%-15s %8s %6s %10s %10s %10s %11s %10s %10s\n", "sample", "MB", "ratio", "ours", "ours+crc",
           "zlib", "libdeflate", "ours/zlib", "ours/ldf");
    double total[4] = {0, 0, 0, 0};
    double totalBytes = 0;
    for (const Sample& sample : samples) {
        size_t largest = 0, packed = 0;
        for (const Stream& s : sample.streams) {
            largest = std::max(largest, s.size);
            packed += s.data.size();
        }
        Bytes out(largest + 1);
        double t[4] = {0, 0, 0, 0};
        t[0] = BestTime(passes, [&] { return Each(sample, [](const Stream& s) { return Ours(s.data, s.size, false, 0); }); });
        t[1] = BestTime(passes, [&] { return Each(sample, [](const Stream& s) { return Ours(s.data, s.size, true, s.crc); }); });
        t[2] = BestTime(passes, [&] { return Each(sample, [&](const Stream& s) { return Zlib(s, out); }); });
#ifdef SFX_HAVE_LIBDEFLATE
        t[3] = BestTime(passes, [&] { return Each(sample, [&](const Stream& s) { return Libdeflate(s, out); }); });
#endif
        double mb = (double)sample.bytes() / 1e6;
        totalBytes += mb;
        for (int i = 0; i < 4; i++) total[i] += t[i];
        printf("%-15.15s %8.1f %6.3f %10.0f %10.0f %10.0f %11.0f %10.2f %10.2f\n", sample.name.c_str(), mb,
               (double)packed / (double)sample.bytes(), mb / t[0], mb / t[1], mb / t[2], t[3] > 0 ? mb / t[3] : 0.0,
               t[2] / t[0], t[3] > 0 ? t[3] / t[0] : 0.0);
    }
    if (samples.size() > 1) {
        printf("%-15s %8.1f %6s %10.0f %10.0f %10.0f %11.0f %10.2f %10.2f\n", "all", totalBytes, "",
               totalBytes / total[0], totalBytes / total[1], totalBytes / total[2],
               total[3] > 0 ? totalBytes / total[3] : 0.0, total[2] / total[0],
               total[3] > 0 ? total[3] / total[0] : 0.0);
    }
    printf("\nours/zlib and ours/ldf: their time over ours (above 1: ours is faster)\n");
    return 0;
}
