// Streams written by other projects: raw-deflate vectors with known output,
// and the deflated entries of their ZIP archives (checked by CRC).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <zlib.h>

#include "core/sfx_context.h"
#include "tests/decode/inflate_harness.h"
#include "tests/decode/zlib_streams.h"

namespace {

std::string PeerPath(const std::string& relative) { return std::string(SFX_PEER_DATA) + "/" + relative; }

uint32_t Get16(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t Get32(const Bytes& b, size_t at) { return Get16(b, at) | Get16(b, at + 2) << 16; }

struct ZipEntry {
    std::string name;
    unsigned method = 0;
    bool encrypted = false;
    uint32_t crc = 0;
    uint32_t uncompressedSize = 0;
    Bytes data;  // the compressed data
};

// The entries of an archive, found through its central directory.
std::vector<ZipEntry> ReadZip(const std::string& path) {
    Bytes zip = ReadWholeFile(path);
    std::vector<ZipEntry> entries;
    size_t end = zip.size() < 22 ? 0 : zip.size() - 22;
    while (end > 0 && Get32(zip, end) != 0x06054b50) end--;
    if (zip.size() < 22 || Get32(zip, end) != 0x06054b50) return entries;
    size_t at = Get32(zip, end + 16);
    for (unsigned n = Get16(zip, end + 10); n > 0 && at + 46 <= zip.size() && Get32(zip, at) == 0x02014b50; n--) {
        ZipEntry e;
        e.encrypted = Get16(zip, at + 8) & 1;
        e.method = Get16(zip, at + 10);
        e.crc = Get32(zip, at + 16);
        uint32_t compressedSize = Get32(zip, at + 20);
        e.uncompressedSize = Get32(zip, at + 24);
        size_t nameLength = Get16(zip, at + 28);
        size_t local = Get32(zip, at + 42);
        e.name.assign(zip.begin() + at + 46, zip.begin() + at + 46 + nameLength);
        at += 46 + nameLength + Get16(zip, at + 30) + Get16(zip, at + 32);
        if (compressedSize == 0xFFFFFFFF || local + 30 > zip.size()) continue;
        size_t data = local + 30 + Get16(zip, local + 26) + Get16(zip, local + 28);
        if (data + compressedSize > zip.size()) continue;
        e.data.assign(zip.begin() + data, zip.begin() + data + compressedSize);
        entries.push_back(e);
    }
    return entries;
}

// Archives that other readers test clean, with deflated entries of many
// writers: Info-ZIP, WinRAR, 7-Zip, Go, Java, macOS, libzip, high ratios,
// descriptors, bytes after the stream.
const char* const kArchives[] = {
    "commons-compress/COMPRESS-477/split_zip_created_by_winrar/zip_to_compare_created_by_winrar.zip",
    "commons-compress/COMPRESS-477/split_zip_created_by_zip/zip_to_compare_created_by_zip.zip",
    "commons-compress/ordertest.zip",
    "commons-compress/mixed.zip",
    "commons-compress/archive_with_bytes_after_data.zip",
    "commons-compress/OSX_ArchiveWithNestedArchive.zip",
    "go/archive_zip/readme.zip",
    "go/archive_zip/test.zip",
    "go/archive_zip/dd.zip",
    "infozip/testmake.zip",
    "libarchive/test_compat_zip_5.zip",
    "libarchive/test_read_format_zip_7z_deflate.zip",
    "libarchive/test_read_format_zip_comment_stored_2.zip",
    "libarchive/test_read_format_zip_high_compression.zip",
    "libarchive/test_read_format_zip_length_at_end.zip",
    "libzip/bigzero-zip.zip",
    "libzip/cm-default.zip",
    "libzip/incons-trailing-garbage.zip",
    "libzip/streamed.zip",
    "zip2/data_descriptor.zip",
};

TEST(PeerArchives, DeflatedEntriesMatchTheirCrc) {
    InflateHarness harness;
    for (const char* archive : kArchives) {
        std::vector<ZipEntry> entries = ReadZip(PeerPath(archive));
        int deflated = 0;
        for (const ZipEntry& e : entries) {
            if (e.method != 8 || e.encrypted) continue;
            SCOPED_TRACE(std::string(archive) + ": " + e.name);
            deflated++;
            InflateOutcome outcome = harness.InMemory(e.data, e.uncompressedSize);
            EXPECT_EQ(outcome.result, 0);
            EXPECT_EQ(outcome.output.size(), e.uncompressedSize);
            EXPECT_EQ(Crc32Of(outcome.output), e.crc);
        }
        EXPECT_GT(deflated, 0) << archive;
    }
}

// The same in pieces, as entries are extracted, for the larger entries.
TEST(PeerArchives, LargeEntriesInPieces) {
    InflateHarness harness;
    for (const char* archive : {"libzip/bigzero-zip.zip", "libarchive/test_read_format_zip_high_compression.zip"}) {
        int deflated = 0;
        for (const ZipEntry& e : ReadZip(PeerPath(archive))) {
            if (e.method != 8) continue;
            deflated++;
            InflateOutcome outcome = harness.InPieces(e.data, INPUT_PIECE_SIZE);
            EXPECT_EQ(outcome.result, 0) << archive;
            EXPECT_EQ(Crc32Of(outcome.output), e.crc) << archive;
        }
        EXPECT_GT(deflated, 0) << archive << ": missing, or no deflated entry found";
    }
}

// libzip's damaged entries: a wrong CRC decodes cleanly (the CRC check is
// the caller's), an invalid code-length repeat is a data error.
TEST(PeerArchives, DamagedEntriesOfBrokenZip) {
    InflateHarness harness;
    int seen = 0;
    for (const ZipEntry& e : ReadZip(PeerPath("libzip/broken.zip"))) {
        if (e.method != 8) continue;
        InflateOutcome outcome = harness.InMemory(e.data, e.uncompressedSize);
        if (e.name == "deflateok") {
            EXPECT_EQ(outcome.result, 0);
            EXPECT_EQ(Crc32Of(outcome.output), e.crc);
        } else if (e.name == "deflatecrcerror") {
            EXPECT_EQ(outcome.result, 0);
            EXPECT_NE(Crc32Of(outcome.output), e.crc);
        } else if (e.name == "deflatezliberror") {
            EXPECT_EQ(outcome.result, 1);
        } else {
            continue;
        }
        seen++;
    }
    EXPECT_EQ(seen, 3);
}

// 1,234,567 zero bytes from long runs of distance 1, length 258.
TEST(PeerVectors, ZerosRaw) {
    InflateHarness harness;
    Bytes stream = ReadWholeFile(PeerPath("zlib/zeros.raw"));
    ASSERT_FALSE(stream.empty());
    for (Decoder decoder : kAllDecoders) {
        InflateOutcome outcome = harness.InMemory(stream, 1234567, decoder);
        EXPECT_EQ(outcome.result, 0);
        EXPECT_EQ(outcome.output.size(), 1234567u);
        EXPECT_EQ(Crc32Of(outcome.output), 0x70986ef5u);
    }
}

// Go's Huffman-writer goldens stop after a block that is not the last: the
// data comes out complete, then the missing end fails the stream.
TEST(PeerVectors, GoHuffmanGoldens) {
    InflateHarness harness;
    for (const char* name : {"huffman-null-max", "huffman-pi", "huffman-rand-1k", "huffman-rand-limit",
                             "huffman-rand-max", "huffman-shifts", "huffman-text-shift", "huffman-text",
                             "huffman-zero"}) {
        SCOPED_TRACE(name);
        std::string base = PeerPath(std::string("go/compress_flate/") + name);
        Bytes expected = ReadWholeFile(base + ".in");
        Bytes golden = ReadWholeFile(base + ".golden");
        ASSERT_FALSE(golden.empty()) << base << ".golden is missing";
        ASSERT_FALSE(expected.empty()) << base << ".in is missing";
        InflateOutcome outcome = harness.InMemory(golden, expected.size() + 1000);
        EXPECT_NE(outcome.result, 0);
        Bytes decoded = outcome.Decoded();
        ASSERT_GE(decoded.size(), expected.size());
        EXPECT_TRUE(Bytes(decoded.begin(), decoded.begin() + expected.size()) == expected);
    }
}

// zlib's and puff's edge-case vectors. Their outcome maps onto ours: a
// stream zlib finishes decodes the same here; one it finds truncated fails
// here after the same bytes; every error of zlib is an error here, except
// "too far back": this decoder reads zeros there, as zlib does when its
// window is primed with the zeros of a fresh one.
TEST(PeerVectors, ZlibInflateVectors) {
    std::ifstream table(PeerPath("zlib/inflate_vectors.tsv"));
    ASSERT_TRUE(table.good()) << PeerPath("zlib/inflate_vectors.tsv") << " is missing";
    std::string line;
    int vectors = 0;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
        ASSERT_GE(f.size(), 5u) << line;
        std::string expected = f[4];
        SCOPED_TRACE(f[1] + " (" + expected + ")");
        Bytes stream = FromHex(f[1]);
        InflateHarness harness;
        InflateOutcome outcome = harness.InMemory(stream, 1 << 20);
        vectors++;
        if (expected.find("too far back") != std::string::npos) {
            Bytes reference;
            int status = ZlibFromZeroWindow(stream, 1 << 20, &reference);
            if (status == 0) {
                EXPECT_EQ(outcome.result, 0);
                EXPECT_TRUE(outcome.output == reference);
            } else {
                EXPECT_NE(outcome.result, 0);
                Bytes decoded = outcome.Decoded();
                ASSERT_GE(decoded.size(), reference.size());
                EXPECT_TRUE(Bytes(decoded.begin(), decoded.begin() + reference.size()) == reference);
            }
        } else if (expected.rfind("ok-final", 0) == 0) {
            EXPECT_EQ(outcome.result, 0);
            EXPECT_EQ(outcome.output.size(), std::stoul(f[5]));
            EXPECT_EQ(Crc32Of(outcome.output), std::stoul(f[6], nullptr, 16));
        } else if (expected == "incomplete") {
            EXPECT_NE(outcome.result, 0);
            Bytes decoded = outcome.Decoded();
            size_t length = std::stoul(f[5]);
            ASSERT_GE(decoded.size(), length);
            EXPECT_EQ(Crc32Of(Bytes(decoded.begin(), decoded.begin() + length)), std::stoul(f[6], nullptr, 16));
        } else {
            EXPECT_NE(outcome.result, 0);
        }
    }
    EXPECT_EQ(vectors, 52);
}

}  // namespace
