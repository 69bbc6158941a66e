// LZMA decoding speed: this decoder against liblzma's raw decoder on the
// same streams, in MB/s of output.
//
// The corpus is real files of this machine, each compressed on its own as a
// ZIP entry is: shared libraries from /usr/lib and texts from /usr/share
// (found in a fixed order, 4 KiB to 8 MiB each, until --megabytes, default
// 32), raw LZMA (the first version) at liblzma's preset 9e with a dictionary
// no larger than the file, without an end marker (--marker: with one).
// Ours runs as entries are extracted: the stream in 64 KiB pieces, the
// output taken from its window after each call (column "ours": left there;
// "ours+copy": copied out into the entry's buffer; "small+copy": the stub's
// variant, SFX_LZMA_SMALL, compiled here as the native build compiles).
// liblzma decodes the whole stream at once into the final buffer.
//
// Usage: lzma_bench [--megabytes N] [--marker] [passes]   (best of `passes`, default 5)
#include <dirent.h>
#include <lzma.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "decode/lzma.h"

using Bytes = std::vector<uint8_t>;

// The stub's variant, compiled again under other names (tests/decode).
int LzmaStartSmall(LzmaDecoder* d, const LzmaProperties* properties, uint32_t size, bool endMarker,
                   uint8_t* window, size_t windowBytes);
int LzmaDecodeSmall(LzmaDecoder* d);

// ---------------------------------------------------------------------------
// Corpus

struct Stream {
    std::string name;
    uint8_t properties[LZMA_PROPERTIES_SIZE];
    Bytes packed;
    size_t size;
};

struct Sample {
    std::string name;
    std::vector<Stream> streams;
    size_t bytes = 0, packed = 0;
};

static Bytes ReadFile(const std::string& path) {
    Bytes data;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        uint8_t piece[1 << 16];
        for (size_t n; (n = fread(piece, 1, sizeof piece, f)) > 0;) data.insert(data.end(), piece, piece + n);
        fclose(f);
    }
    return data;
}

// Regular files below `folder` whose names pass `wanted`, sorted, until
// `budget` bytes.
static void Collect(const std::string& folder, const std::function<bool(const std::string&)>& wanted, size_t budget,
                    std::vector<std::string>& paths, size_t& total) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (total >= budget) return;
        std::string path = folder + "/" + name;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            Collect(path, wanted, budget, paths, total);
        } else if (S_ISREG(info.st_mode) && info.st_size >= 4096 && info.st_size <= (8 << 20) && wanted(name)) {
            paths.push_back(path);
            total += (size_t)info.st_size;
        }
    }
}

static Stream Compress(const std::string& path, bool marker) {
    Bytes data = ReadFile(path);
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, 9 | LZMA_PRESET_EXTREME)) abort();
    options.dict_size = std::max<uint32_t>(LZMA_DICT_SIZE_MIN, (uint32_t)data.size());
    lzma_filter filters[2] = {{marker ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA1EXT, &options},
                              {LZMA_VLI_UNKNOWN, nullptr}};
    options.ext_flags = 0;
    options.ext_size_low = options.ext_size_high = 0;
    lzma_stream z = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&z, filters) != LZMA_OK) abort();
    Stream s;
    s.name = path;
    s.size = data.size();
    s.properties[0] = (uint8_t)((options.pb * 5 + options.lp) * 9 + options.lc);
    for (int i = 0; i < 4; i++) s.properties[1 + i] = (uint8_t)(options.dict_size >> (8 * i));
    s.packed.resize(data.size() + data.size() / 2 + 1024);
    z.next_in = data.data();
    z.avail_in = data.size();
    z.next_out = s.packed.data();
    z.avail_out = s.packed.size();
    lzma_ret ret;
    do ret = lzma_code(&z, LZMA_FINISH);
    while (ret == LZMA_OK);
    if (ret != LZMA_STREAM_END) abort();
    s.packed.resize(z.total_out);
    lzma_end(&z);
    return s;
}

static Sample MakeSample(const char* name, const std::vector<std::string>& paths, bool marker) {
    Sample sample;
    sample.name = name;
    for (const std::string& path : paths) {
        sample.streams.push_back(Compress(path, marker));
        sample.bytes += sample.streams.back().size;
        sample.packed += sample.streams.back().packed.size();
    }
    return sample;
}

// ---------------------------------------------------------------------------
// Decoders

static LzmaDecoder* decoder;
static Bytes window;
static Bytes output;
static bool endMarker;

// One stream as an entry is extracted; false unless it decodes to its size.
static bool Ours(const Stream& s, bool copy, bool small = false) {
    LzmaProperties properties;
    if (LzmaReadProperties(s.properties, &properties) != LZMA_DEC_OK) return false;
    auto start = small ? LzmaStartSmall : LzmaStart;
    auto decode = small ? LzmaDecodeSmall : LzmaDecode;
    if (start(decoder, &properties, (uint32_t)s.size, endMarker, window.data(), window.size()) != LZMA_DEC_OK)
        return false;
    size_t handed = 0, produced = 0;
    for (;;) {
        int r = decode(decoder);
        size_t n = decoder->outPos - decoder->outStart;
        if (copy && r <= LZMA_DEC_DONE) memcpy(output.data() + produced, window.data() + decoder->outStart, n);
        produced += n;
        if (r == LZMA_DEC_OK) continue;
        if (r == LZMA_DEC_NEED_INPUT) {
            size_t piece = std::min<size_t>(s.packed.size() - handed, 1 << 16);
            decoder->next = s.packed.data() + handed;
            decoder->end = decoder->next + piece;
            handed += piece;
            decoder->lastPiece = handed == s.packed.size();
            continue;
        }
        return r == LZMA_DEC_DONE && produced == s.size;
    }
}

static bool Liblzma(const Stream& s) {
    static lzma_stream z = LZMA_STREAM_INIT;
    lzma_options_lzma options;
    memset(&options, 0, sizeof options);
    options.lc = s.properties[0] % 9;
    options.lp = s.properties[0] / 9 % 5;
    options.pb = s.properties[0] / 45;
    memcpy(&options.dict_size, s.properties + 1, 4);
    lzma_filter filters[2] = {{endMarker ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA1EXT, &options},
                              {LZMA_VLI_UNKNOWN, nullptr}};
    options.ext_size_low = (uint32_t)s.size;
    if (lzma_raw_decoder(&z, filters) != LZMA_OK) return false;
    z.next_in = s.packed.data();
    z.avail_in = s.packed.size();
    z.next_out = output.data();
    z.avail_out = s.size;
    lzma_ret ret;
    do ret = lzma_code(&z, LZMA_FINISH);
    while (ret == LZMA_OK);
    return ret == LZMA_STREAM_END && z.total_out == s.size;
}

// The processor time of this thread, in seconds: on a shared machine it
// varies less than the wall clock.
static double ThreadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// Times each decoder over the sample, taking turns pass by pass so that a
// busy moment of the machine does not fall on one decoder only; the best
// pass of each, in seconds.
static std::vector<double> BestTimes(int passes, const Sample& sample,
                                     const std::vector<std::function<bool(const Stream&)>>& decoders) {
    std::vector<double> best(decoders.size(), 1e30);
    for (int i = 0; i < passes; i++) {
        for (size_t k = 0; k < decoders.size(); k++) {
            double start = ThreadSeconds();
            for (const Stream& s : sample.streams) {
                if (!decoders[k](s)) {
                    fprintf(stderr, "decoding %s failed\n", s.name.c_str());
                    exit(1);
                }
            }
            best[k] = std::min(best[k], ThreadSeconds() - start);
        }
    }
    return best;
}

int main(int argc, char** argv) {
    size_t megabytes = 32;
    int passes = 5;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--megabytes") == 0 && i + 1 < argc) megabytes = (size_t)atol(argv[++i]);
        else if (strcmp(argv[i], "--marker") == 0) endMarker = true;
        else passes = atoi(argv[i]);
    }
    if (passes < 1) passes = 1;
    size_t budget = megabytes << 20, total = 0;
    std::vector<std::string> libraries, texts;
    auto endsWith = [](const std::string& s, const char* tail) {
        size_t n = strlen(tail);
        return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
    };
    Collect("/usr/lib/x86_64-linux-gnu", [&](const std::string& n) { return n.find(".so") != std::string::npos; },
            budget / 2, libraries, total);
    total = 0;
    Collect("/usr/share", [&](const std::string& n) {
        return endsWith(n, ".txt") || endsWith(n, ".html") || endsWith(n, ".py") || endsWith(n, ".pm") ||
               endsWith(n, ".xml") || endsWith(n, ".h") || endsWith(n, ".js") || endsWith(n, ".css");
    }, budget / 2, texts, total);
    fprintf(stderr, "compressing %zu files at preset 9e...\n", libraries.size() + texts.size());
    std::vector<Sample> samples = {MakeSample("libraries", libraries, endMarker), MakeSample("texts", texts, endMarker)};

    decoder = (LzmaDecoder*)calloc(1, sizeof(LzmaDecoder));
    size_t largestWindow = 0, largest = 0;
    for (const Sample& sample : samples) {
        for (const Stream& s : sample.streams) {
            LzmaProperties properties;
            LzmaReadProperties(s.properties, &properties);
            largestWindow = std::max<size_t>(largestWindow, LzmaWindowSize(&properties, (uint32_t)s.size));
            largest = std::max(largest, s.size);
        }
    }
    window.resize(largestWindow);
    output.resize(largest);

    printf("raw LZMA, preset 9e, %s end marker; MB/s of output (processor time), best of %d\n\n", endMarker ? "with" : "no", passes);
    printf("%-10s %6s %8s %6s %10s %10s %10s %10s %10s %10s\n", "sample", "files", "MB", "packed", "ours",
           "ours+copy", "small+copy", "liblzma", "ours", "small");
    double total0 = 0, total1 = 0, total2 = 0, total3 = 0, totalBytes = 0;
    for (const Sample& sample : samples) {
        std::vector<double> t = BestTimes(passes, sample, {[](const Stream& s) { return Ours(s, false); },
                                                            [](const Stream& s) { return Ours(s, true); },
                                                            [](const Stream& s) { return Ours(s, true, true); },
                                                            Liblzma});
        double mb = (double)sample.bytes / 1e6;
        total0 += t[0], total1 += t[1], total2 += t[2], total3 += t[3], totalBytes += mb;
        printf("%-10s %6zu %8.1f %6.3f %10.1f %10.1f %10.1f %10.1f %10.3f %10.3f\n", sample.name.c_str(),
               sample.streams.size(), mb, (double)sample.packed / (double)sample.bytes, mb / t[0], mb / t[1],
               mb / t[2], mb / t[3], t[3] / t[1], t[3] / t[2]);
    }
    printf("%-10s %6s %8.1f %6s %10.1f %10.1f %10.1f %10.1f %10.3f %10.3f\n", "all", "", totalBytes, "",
           totalBytes / total0, totalBytes / total1, totalBytes / total2, totalBytes / total3, total3 / total1,
           total3 / total2);
    printf("\nlast two columns: liblzma's time over that of ours+copy and small+copy (above 1: faster)\n");
    free(decoder);
    return 0;
}
