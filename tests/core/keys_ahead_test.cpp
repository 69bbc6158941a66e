// AES keys derived ahead on a second thread (archive/keys_ahead.h), through
// whole extraction runs in this process: the walk must take the worker's
// keys where they fit and derive its own where they do not, with the same
// files and the same result as without the worker, and no worker may be
// left once a run has ended, however it ended.
//
// The archives are written here with the stub's own AES code: stored AE-2
// entries, AES-256, a fresh salt each.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "archive/keys_ahead.h"
#include "core/error_trap.h"
#include "core/message_table.h"
#include "core/stub_record.h"
#include "core/zip_format.h"
#include "decode/byte_order.h"
#include "decode/code_tables.h"
#include "decode/crc32.h"
#include "decode/zip_aes.h"
#include "output/extraction.h"
#include "tests/core/in_process_run.h"
#include "platform/posix/posix_layer.h"

namespace {

struct Entry {
    std::string name, data, password;  // an empty password: a plain stored entry
};

void Put16(std::string* out, unsigned v) {
    out->push_back((char)(v & 0xFF));
    out->push_back((char)(v >> 8 & 0xFF));
}

void Put32(std::string* out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

struct Archive {
    std::string bytes;
    std::vector<size_t> localOffsetFields;  // where each central header keeps its local header's offset
    uint32_t endRecord;
};

Archive MakeArchive(const std::vector<Entry>& entries) {
    static std::mt19937 random(12345);
    Archive archive;
    std::string central;
    std::vector<size_t> fieldsInCentral;
    for (const Entry& e : entries) {
        bool aes = !e.password.empty();
        std::string extra, data = e.data;
        if (aes) {
            Put16(&extra, EXTRA_AES);
            Put16(&extra, AES_FIELD_SIZE);
            Put16(&extra, AES_AE2);
            Put16(&extra, AES_VENDOR_ID);
            extra.push_back(3);
            Put16(&extra, METHOD_STORED);
            uint8_t salt[16], verifier[2], code[ZIP_AES_CODE_SIZE];
            for (uint8_t& b : salt) b = (uint8_t)random();
            ZipAesState state;
            ZipAesBegin(&state, (const uint8_t*)e.password.data(), e.password.size(), 3, salt, verifier);
            ZipAesEncrypt(&state, (uint8_t*)&data[0], data.size());
            ZipAesCode(&state, code);
            data = std::string((char*)salt, 16) + std::string((char*)verifier, 2) + data +
                   std::string((char*)code, sizeof code);
        }
        uint32_t crc = aes ? 0 : ~UpdateCrc(0xFFFFFFFFu, (const uint8_t*)e.data.data(), e.data.size());
        uint32_t at = (uint32_t)archive.bytes.size();
        std::string common;  // from "version needed" to the extra field's length
        Put16(&common, aes ? 51 : 20);
        Put16(&common, aes ? (unsigned)FLAG_ENCRYPTED : 0u);
        Put16(&common, aes ? METHOD_AES : METHOD_STORED);
        Put16(&common, 0);
        Put16(&common, 0x5021);
        Put32(&common, crc);
        Put32(&common, (uint32_t)data.size());
        Put32(&common, (uint32_t)e.data.size());
        Put16(&common, (unsigned)e.name.size());
        Put16(&common, (unsigned)extra.size());
        archive.bytes += std::string("PK\3\4", 4) + common + e.name + extra + data;
        central += std::string("PK\1\2", 4);
        Put16(&central, 20);
        central += common;
        Put16(&central, 0);  // comment
        Put16(&central, 0);  // disk
        Put16(&central, 0);
        Put32(&central, 0);
        fieldsInCentral.push_back(central.size());
        Put32(&central, at);
        central += e.name + extra;
    }
    uint32_t start = (uint32_t)archive.bytes.size();
    for (size_t field : fieldsInCentral) archive.localOffsetFields.push_back(start + field);
    archive.bytes += central;
    archive.endRecord = (uint32_t)archive.bytes.size();
    archive.bytes += std::string("PK\5\6", 4);
    Put32(&archive.bytes, 0);
    Put16(&archive.bytes, (unsigned)entries.size());
    Put16(&archive.bytes, (unsigned)entries.size());
    Put32(&archive.bytes, (uint32_t)central.size());
    Put32(&archive.bytes, start);
    Put16(&archive.bytes, 0);
    return archive;
}

void SetRecordU32(unsigned offset, uint32_t v) {
    for (int k = 0; k < 4; k++) sfxStubRecord[offset + k] = (BYTE)(v >> (8 * k));
}

std::string ReadWhole(const std::string& path) {
    std::string data;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return "<missing>";
    char piece[4096];
    for (size_t got; (got = fread(piece, 1, sizeof piece, f)) > 0;) data.append(piece, got);
    fclose(f);
    return data;
}

class KeysAheadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        PrepareInProcessRuns();
    }

    void SetUp() override {
        char folder[] = "/tmp/sfx-keys-ahead-XXXXXX";
        ASSERT_TRUE(mkdtemp(folder));
        scratch = folder;
    }

    void TearDown() override {
        std::string command = "rm -rf '" + scratch + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }

    // Runs the extraction of `archive` into out/ with `password`; the
    // trap's code (0: complete).
    int Extract(const Archive& archive, const char* password) {
        std::string self = scratch + "/sfx.exe";
        FILE* f = fopen(self.c_str(), "wb");
        fwrite(archive.bytes.data(), 1, archive.bytes.size(), f);
        fclose(f);
        system(("rm -rf '" + scratch + "/out'").c_str());
        SetModulePathForTesting(self.c_str());
        ToWindowsPath(self.c_str(), sfx.config.selfPath, PATH_BUFFER_SIZE);
        ToWindowsPath((scratch + "/out").c_str(), sfx.config.targetFolder, PATH_BUFFER_SIZE);
        SetRecordU32(RECORD_ARCHIVE_OFFSET, 0);
        SetRecordU32(RECORD_EOCD_OFFSET, archive.endRecord);
        sfx.config.spanned = false;
        sfx.config.overwriteAll = true;
        std::string copy = password;
        sfx.ui.password = sfx.ui.passwordUtf8 = &copy[0];
        sfx.input.inputFile = _lopen(sfx.config.selfPath, OF_READ);
        EXPECT_NE(sfx.input.inputFile, HFILE_ERROR);
        sfx.input.currentDisk = 1;
        int code = RunExtraction();
        _lclose(sfx.input.inputFile);
        sfx.input.inputFile = 0;
        sfx.ui.password = sfx.ui.passwordUtf8 = nullptr;
        return code;
    }

    std::string Output(const std::string& name) { return ReadWhole(scratch + "/out/" + name); }

    std::string scratch;
};

std::vector<Entry> ManySmallEntries(unsigned count, const std::string& password) {
    std::vector<Entry> entries;
    for (unsigned i = 0; i < count; i++) {
        char name[32];
        snprintf(name, sizeof name, "f%04u.txt", i);
        entries.push_back({name, "file " + std::to_string(i) + std::string(i % 50, 'x') + "\n", password});
    }
    return entries;
}

// Many more entries than the ring holds: most keys come from the worker,
// and every file is the one packed.
TEST_F(KeysAheadTest, ManySmallEntriesExtractExactly) {
    std::vector<Entry> entries = ManySmallEntries(400, "ring password");
    ASSERT_EQ(Extract(MakeArchive(entries), "ring password"), TRAP_ARMED);
    for (const Entry& e : entries) ASSERT_EQ(Output(e.name), e.data) << e.name;
    EXPECT_GT(KeysTakenAheadForTesting(), 100u);
    printf("%u of %zu entries took their keys from the worker\n", KeysTakenAheadForTesting(), entries.size());
    EXPECT_FALSE(KeysWorkerRunningForTesting());
}

// Whatever the central directory says of the local headers, the files
// come out right: a key from the worker is taken only for the salt the
// walk reads itself.
TEST_F(KeysAheadTest, DamagedCentralDirectoryFallsBack) {
    std::vector<Entry> entries = ManySmallEntries(150, "pw");
    Archive good = MakeArchive(entries);
    std::vector<uint32_t> offsets;
    for (size_t field : good.localOffsetFields) offsets.push_back(ReadU32((const uint8_t*)&good.bytes[field]));
    struct Case {
        const char* what;
        uint32_t (*offset)(const std::vector<uint32_t>& offsets, size_t index);
        bool keysAhead;  // whether the worker's keys still fit
    } cases[] = {
        {"one byte on", [](const std::vector<uint32_t>& o, size_t i) { return o[i] + 1; }, false},
        {"past the end", [](const std::vector<uint32_t>&, size_t) { return 0x7FFFFF00u; }, false},
        {"all at the first", [](const std::vector<uint32_t>&, size_t) { return 0u; }, false},
        // each record names the next entry's header: the same offsets, another order
        {"shifted by one", [](const std::vector<uint32_t>& o, size_t i) { return o[(i + 1) % o.size()]; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Archive damaged = good;
        for (size_t i = 0; i < offsets.size(); i++) {
            uint32_t v = c.offset(offsets, i);
            for (int k = 0; k < 4; k++) damaged.bytes[good.localOffsetFields[i] + k] = (char)(v >> (8 * k));
        }
        ASSERT_EQ(Extract(damaged, "pw"), TRAP_ARMED);
        for (const Entry& e : entries) ASSERT_EQ(Output(e.name), e.data) << e.name;
        EXPECT_EQ(KeysTakenAheadForTesting() > 0, c.keysAhead) << KeysTakenAheadForTesting();
        EXPECT_FALSE(KeysWorkerRunningForTesting());
    }
}

// An entry of another password in the middle ends the run at it, as
// without the worker: the files before it are there, none after.
TEST_F(KeysAheadTest, WrongPasswordOnALaterEntryEndsTheRunThere) {
    std::vector<Entry> entries = ManySmallEntries(200, "first");
    entries[120].password = "second";
    entries[121].password = "";  // a plain entry behind it is not reached either
    ASSERT_EQ(Extract(MakeArchive(entries), "first"), TRAP_FAILED);
    for (size_t i = 0; i < entries.size(); i++)
        ASSERT_EQ(Output(entries[i].name), i < 120 ? entries[i].data : "<missing>") << entries[i].name;
    EXPECT_GT(KeysTakenAheadForTesting(), 0u);
    EXPECT_FALSE(KeysWorkerRunningForTesting());
}

// A failure in the middle (an entry whose data were changed) leaves the
// error trap with the worker stopped and joined, and the next run starts
// afresh with its own password.
TEST_F(KeysAheadTest, ErrorInTheMiddleStopsTheWorker) {
    std::vector<Entry> entries = ManySmallEntries(300, "pw");
    Archive archive = MakeArchive(entries);
    // The stored data of entry 150 lie before its central header; flip
    // its last byte of encrypted data (just before the 10-byte code).
    uint32_t next = ReadU32((const uint8_t*)&archive.bytes[archive.localOffsetFields[151]]);
    Archive damaged = archive;
    damaged.bytes[next - ZIP_AES_CODE_SIZE - 1] ^= 0x20;
    ASSERT_EQ(Extract(damaged, "pw"), TRAP_FAILED);
    EXPECT_FALSE(KeysWorkerRunningForTesting());
    EXPECT_EQ(Output(entries[149].name), entries[149].data);
    EXPECT_EQ(Output(entries[151].name), "<missing>");
    // The same archive, unharmed, with a wrong password, then the right one.
    EXPECT_EQ(Extract(archive, "pw!"), TRAP_FAILED);
    EXPECT_EQ(Output(entries[0].name), "<missing>");
    ASSERT_EQ(Extract(archive, "pw"), TRAP_ARMED);
    for (const Entry& e : entries) ASSERT_EQ(Output(e.name), e.data) << e.name;
    EXPECT_FALSE(KeysWorkerRunningForTesting());
}

}  // namespace
