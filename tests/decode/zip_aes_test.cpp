// The ZIP AES framing against a reference built from libcrypto's parts
// (PBKDF2, AES-ECB over little-endian counter blocks made here, HMAC), fed
// in pieces of odd sizes; damage to the data, the salt or the code caught;
// and entries of archives that other programs encrypted: 7-Zip, bsdtar
// (with a password that is not ASCII), libzip, libarchive and the Rust zip
// crate.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/decode/aes_path.h"
#include "decode/zip_aes.h"

namespace {

typedef std::vector<uint8_t> Bytes;


Bytes RandomBytes(std::mt19937& random, size_t length) {
    Bytes bytes(length);
    for (auto& byte : bytes) byte = (uint8_t)random();
    return bytes;
}

Bytes TextBytes(const char* text) { return Bytes(text, text + strlen(text)); }

// What an encrypted entry holds besides the salt.
struct Sealed {
    Bytes verifier, data, code;
};

// The format built from libcrypto's parts, each step written out.
Sealed ReferenceSeal(const Bytes& password, unsigned strength, const Bytes& salt, const Bytes& plain) {
    size_t keySize = 8 + 8 * strength;
    Bytes derived(2 * keySize + 2);
    EXPECT_EQ(PKCS5_PBKDF2_HMAC_SHA1((const char*)password.data(), (int)password.size(), salt.data(),
                                     (int)salt.size(), 1000, (int)derived.size(), derived.data()),
              1);
    Sealed sealed;
    sealed.verifier.assign(derived.end() - 2, derived.end());
    // Counter blocks 1, 2, 3, ..., 16 bytes little-endian, encrypted.
    size_t blocks = (plain.size() + 15) / 16;
    Bytes stream(blocks * 16 + 16);
    for (size_t b = 0; b < blocks; b++)
        for (unsigned i = 0; i < 8; i++) stream[16 * b + i] = (uint8_t)((uint64_t)(b + 1) >> (8 * i));
    const EVP_CIPHER* cipher = strength == 1 ? EVP_aes_128_ecb() : strength == 2 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int written = 0;
    EXPECT_EQ(EVP_EncryptInit_ex(context, cipher, nullptr, derived.data(), nullptr), 1);
    EVP_CIPHER_CTX_set_padding(context, 0);
    EXPECT_EQ(EVP_EncryptUpdate(context, stream.data(), &written, stream.data(), (int)(blocks * 16)), 1);
    EVP_CIPHER_CTX_free(context);
    sealed.data = plain;
    for (size_t i = 0; i < plain.size(); i++) sealed.data[i] ^= stream[i];
    uint8_t code[20];
    unsigned codeLength = 0;
    HMAC(EVP_sha1(), derived.data() + keySize, (int)keySize, sealed.data.data(), sealed.data.size(), code, &codeLength);
    sealed.code.assign(code, code + 10);
    return sealed;
}

// Pieces of 0 to 40 bytes, now and then a long one: most end inside a
// counter block, and many inside the keystream made ahead.
template <typename Step>
void InPieces(std::mt19937& random, Bytes& data, Step step) {
    for (size_t done = 0; done < data.size();) {
        size_t piece = random() % 8 ? random() % 41 : random() % 5000;
        if (piece > data.size() - done) piece = data.size() - done;
        step(data.data() + done, piece);
        done += piece;
    }
}

// Decrypts `data` in pieces; true when the verifier and the code match.
bool OpenInPieces(std::mt19937& random, const Bytes& password, unsigned strength, const Bytes& salt,
                  const Bytes& verifier, Bytes& data, const Bytes& code) {
    ZipAesState state;
    uint8_t derived[ZIP_AES_VERIFIER_SIZE];
    ZipAesBegin(&state, password.data(), password.size(), strength, salt.data(), derived);
    InPieces(random, data, [&](uint8_t* p, size_t n) { ZipAesDecrypt(&state, p, n); });
    bool authentic = ZipAesFinish(&state, code.data());
    ZipAesWipe(&state);
    return authentic && Bytes(derived, derived + 2) == verifier;
}

class ZipAesTest : public AesPathTest {};

// Lengths around counter blocks and the keystream made ahead, one past 256
// blocks (the counter's first carry) and one past 65,536 (its second).
const size_t kLengths[] = {0, 1, 15, 16, 17, 63, 64, 65, 100, 4097, 5000, (1u << 20) + 33};

TEST_P(ZipAesTest, EncryptsAndDecryptsAsTheReferenceInPieces) {
    std::mt19937 random(99);
    for (unsigned strength = 1; strength <= 3; strength++)
        for (size_t length : kLengths) {
            Bytes password = RandomBytes(random, 1 + random() % 30);
            Bytes salt = RandomBytes(random, ZipAesSaltSize(strength));
            Bytes plain = RandomBytes(random, length);
            Sealed expected = ReferenceSeal(password, strength, salt, plain);

            ZipAesState state;
            uint8_t verifier[ZIP_AES_VERIFIER_SIZE], code[ZIP_AES_CODE_SIZE];
            ZipAesBegin(&state, password.data(), password.size(), strength, salt.data(), verifier);
            Bytes data = plain;
            InPieces(random, data, [&](uint8_t* p, size_t n) { ZipAesEncrypt(&state, p, n); });
            ZipAesCode(&state, code);
            ASSERT_EQ(Bytes(verifier, verifier + 2), expected.verifier) << "strength " << strength;
            ASSERT_TRUE(data == expected.data) << "strength " << strength << ", " << length << " bytes";
            ASSERT_EQ(Bytes(code, code + 10), expected.code) << "strength " << strength << ", " << length << " bytes";

            ASSERT_TRUE(OpenInPieces(random, password, strength, salt, expected.verifier, data, expected.code))
                << "strength " << strength << ", " << length << " bytes";
            ASSERT_TRUE(data == plain) << "strength " << strength << ", " << length << " bytes";
        }
}

// One changed bit anywhere the authentication covers fails the code: in
// the data (first byte, across a block boundary, last byte), in the salt
// (other keys altogether), in any byte of the stored code, or a password
// one character off.
TEST_P(ZipAesTest, DamageIsCaught) {
    std::mt19937 random(7);
    for (unsigned strength = 1; strength <= 3; strength++) {
        Bytes password = TextBytes("correct horse");
        Bytes salt = RandomBytes(random, ZipAesSaltSize(strength));
        Bytes plain = RandomBytes(random, 200);
        Sealed sealed = ReferenceSeal(password, strength, salt, plain);
        Bytes data = sealed.data;
        ASSERT_TRUE(OpenInPieces(random, password, strength, salt, sealed.verifier, data, sealed.code));

        for (size_t at : {0, 15, 16, 100, 199}) {
            data = sealed.data;
            data[at] ^= 0x10;
            EXPECT_FALSE(OpenInPieces(random, password, strength, salt, sealed.verifier, data, sealed.code))
                << "data byte " << at;
        }
        for (size_t at = 0; at < ZIP_AES_CODE_SIZE; at++) {
            Bytes code = sealed.code;
            code[at] ^= 0x01;
            data = sealed.data;
            EXPECT_FALSE(OpenInPieces(random, password, strength, salt, sealed.verifier, data, code)) << "code byte " << at;
        }
        Bytes otherSalt = salt;
        otherSalt[salt.size() - 1] ^= 0x80;
        data = sealed.data;
        EXPECT_FALSE(OpenInPieces(random, password, strength, otherSalt, sealed.verifier, data, sealed.code));
        data = sealed.data;
        EXPECT_FALSE(OpenInPieces(random, TextBytes("correct horsf"), strength, salt, sealed.verifier, data, sealed.code));
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, ZipAesTest, testing::Values(AesPath::Portable, AesPath::Instructions), PathName);

// ---- Entries that other programs encrypted ----

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t Get16(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t Get32(const Bytes& b, size_t at) { return Get16(b, at) | Get16(b, at + 2) << 16; }

struct AesEntry {
    std::string name;
    unsigned version = 0, strength = 0, method = 0;  // from the 0x9901 field
    uint32_t crc = 0;                                // AE-1 only
    Bytes salt, verifier, data, code;
};

// The method-99 entries of an archive, through its central directory.
std::vector<AesEntry> ReadAesEntries(const std::string& path) {
    Bytes zip = ReadFile(path);
    std::vector<AesEntry> entries;
    size_t end = zip.size() - 22;
    while (end > 0 && Get32(zip, end) != 0x06054b50) end--;
    size_t at = Get32(zip, end + 16);
    for (unsigned n = Get16(zip, end + 10); n > 0; n--) {
        AesEntry e;
        unsigned method = Get16(zip, at + 10);
        e.crc = Get32(zip, at + 16);
        size_t size = Get32(zip, at + 20), nameLength = Get16(zip, at + 28), extraLength = Get16(zip, at + 30);
        size_t local = Get32(zip, at + 42);
        e.name.assign(zip.begin() + at + 46, zip.begin() + at + 46 + nameLength);
        for (size_t x = at + 46 + nameLength; x + 4 <= at + 46 + nameLength + extraLength; x += 4 + Get16(zip, x + 2))
            if (Get16(zip, x) == 0x9901) {
                e.version = Get16(zip, x + 4);
                e.strength = zip[x + 8];
                e.method = Get16(zip, x + 9);
            }
        at += 46 + nameLength + extraLength + Get16(zip, at + 32);
        if (method != 99) continue;
        size_t data = local + 30 + Get16(zip, local + 26) + Get16(zip, local + 28);
        size_t saltSize = ZipAesSaltSize(e.strength);
        auto begin = zip.begin() + data;
        e.salt.assign(begin, begin + saltSize);
        e.verifier.assign(begin + saltSize, begin + saltSize + 2);
        e.data.assign(begin + saltSize + 2, begin + size - 10);
        e.code.assign(begin + size - 10, begin + size);
        entries.push_back(e);
    }
    return entries;
}

Bytes InflateRaw(const Bytes& deflated) {
    Bytes out(1 << 16);
    z_stream z = {};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    z.next_in = (Bytef*)deflated.data();
    z.avail_in = (uInt)deflated.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

std::string DataPath(const char* relative) { return std::string(SFX_TEST_DATA) + "/" + relative; }

struct PeerArchive {
    const char* path;      // under tests/data/
    const char* password;  // its bytes as given
    unsigned entries;      // method-99 entries in it
    const char* content;   // of every one of them; nullptr: tests/data/aes/plain.txt
    bool authentic;        // false: the code was damaged on purpose
};

const PeerArchive kPeerArchives[] = {
    {"aes/7z_aes256_ascii.zip", "PASSWORD", 1, nullptr, true},
    {"aes/bsdtar_aes128_utf8.zip", "p\xC3\xA4ssw\xC3\xB6rd", 1, nullptr, true},  // "pässwörd" in UTF-8
    {"peers/libzip/encrypt-aes128.zip", "foofoofoo", 1, "encrypted\n", true},
    {"peers/libzip/encrypt-aes192.zip", "foofoofoo", 1, "encrypted\n", true},
    {"peers/libzip/encrypt-aes256.zip", "foofoofoo", 1, "encrypted\n", true},
    {"peers/zip2/aes_archive.zip", "helloworld", 4, "Lorem ipsum dolor sit amet", true},
    {"peers/libarchive/unzip/test_encrypted.zip", "password", 1, "plaintext\n", true},
    {"peers/libzip/hmac-error.zip", "1234", 1, nullptr, false},
};

TEST(ZipAesPeers, EntriesOfOtherWriters) {
    Bytes plainText = ReadFile(DataPath("aes/plain.txt"));
    ASSERT_EQ(plainText.size(), 95u);
    std::mt19937 random(5);
    for (const PeerArchive& archive : kPeerArchives) {
        std::vector<AesEntry> entries = ReadAesEntries(DataPath(archive.path));
        ASSERT_EQ(entries.size(), archive.entries) << archive.path;
        for (AesEntry& e : entries) {
            SCOPED_TRACE(std::string(archive.path) + ": " + e.name);
            ASSERT_TRUE(e.strength >= 1 && e.strength <= 3);
            Bytes password = TextBytes(archive.password);
            bool opened = OpenInPieces(random, password, e.strength, e.salt, e.verifier, e.data, e.code);
            EXPECT_EQ(opened, archive.authentic);
            if (!archive.authentic) continue;
            Bytes plain = e.method == 8 ? InflateRaw(e.data) : e.data;
            EXPECT_TRUE(plain == (archive.content ? TextBytes(archive.content) : plainText));
            if (e.version == 1) {
                EXPECT_EQ(crc32(0, plain.data(), (uInt)plain.size()), e.crc);
            }
        }
    }
}

// bsdtar takes the password's bytes as they are given, so a terminal in
// UTF-8 encrypts with UTF-8, and 7-Zip in a UTF-8 locale reads the entry
// with the same bytes. The same characters in a single-byte code page
// (ISO 8859-1 and 1252 agree on ä and ö) do not open it.
TEST(ZipAesPeers, PasswordNotInAsciiOpensWithItsUtf8Bytes) {
    std::mt19937 random(6);
    AesEntry e = ReadAesEntries(DataPath("aes/bsdtar_aes128_utf8.zip")).at(0);
    Bytes data = e.data;
    EXPECT_TRUE(OpenInPieces(random, TextBytes("p\xC3\xA4ssw\xC3\xB6rd"), e.strength, e.salt, e.verifier, data, e.code));
    data = e.data;
    EXPECT_FALSE(OpenInPieces(random, TextBytes("p\xE4ssw\xF6rd"), e.strength, e.salt, e.verifier, data, e.code));
}

}  // namespace
