// ZIP AES decryption speed: ZipAesDecrypt with each combination of the
// portable and the processor's paths, next to libcrypto's AES-256-CTR with
// HMAC-SHA1 over the same bytes, and the time of one key derivation
// (PBKDF2, 1,000 iterations, 66 bytes: once per entry).
// Run: build/native/bench/aes_bench [MEGABYTES]
//
// Without SFX_HAVE_LIBCRYPTO it measures only our own code, so that it can
// be built for the stub's processor and options and run under Wine.
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <random>
#include <vector>

#include "decode/zip_aes.h"

#if SFX_HAVE_LIBCRYPTO
#include <openssl/core_names.h>
#include <openssl/evp.h>
#endif

namespace {

const size_t PIECE = 65536;  // the size of the pieces the data comes in

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The best of three runs, in seconds.
template <typename Run>
double Best(Run run) {
    double best = 1e30;
    for (int n = 0; n < 3; n++) {
        double start = Now();
        run();
        double elapsed = Now() - start;
        if (elapsed < best) best = elapsed;
    }
    return best;
}

const uint8_t PASSWORD[] = "benchmark password";
const uint8_t SALT[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

void DecryptAll(std::vector<uint8_t>& data) {
    ZipAesState state;
    uint8_t verifier[ZIP_AES_VERIFIER_SIZE], code[ZIP_AES_CODE_SIZE] = {};
    ZipAesBegin(&state, PASSWORD, sizeof PASSWORD - 1, 3, SALT, verifier);
    for (size_t done = 0; done < data.size(); done += PIECE)
        ZipAesDecrypt(&state, data.data() + done, data.size() - done < PIECE ? data.size() - done : PIECE);
    if (ZipAesFinish(&state, code)) puts("(the code matched by chance)");
    ZipAesWipe(&state);
}

#if SFX_HAVE_LIBCRYPTO
void LibcryptoDecryptAll(std::vector<uint8_t>& data) {
    uint8_t key[32] = {1}, iv[16] = {1}, code[20];
    EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(cipher, EVP_aes_256_ctr(), nullptr, key, iv);
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* hmac = EVP_MAC_CTX_new(mac);
    char digest[] = "SHA1";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
    EVP_MAC_init(hmac, key, 32, params);
    for (size_t done = 0; done < data.size(); done += PIECE) {
        size_t piece = data.size() - done < PIECE ? data.size() - done : PIECE;
        int written = 0;
        EVP_MAC_update(hmac, data.data() + done, piece);
        EVP_DecryptUpdate(cipher, data.data() + done, &written, data.data() + done, (int)piece);
    }
    size_t codeLength = 0;
    EVP_MAC_final(hmac, code, &codeLength, sizeof code);
    EVP_MAC_CTX_free(hmac);
    EVP_MAC_free(mac);
    EVP_CIPHER_CTX_free(cipher);
}
#endif

}  // namespace

int main(int argc, char** argv) {
    size_t megabytes = argc > 1 ? (size_t)atoi(argv[1]) : 64;
    std::vector<uint8_t> data(megabytes << 20);
    std::mt19937 random(1);
    for (auto& byte : data) byte = (uint8_t)random();
    double size = (double)data.size() / 1e6;

    printf("ZIP AES-256 decryption of %zu MiB in pieces of %zu bytes, MB/s (best of 3):\n", megabytes, PIECE);
    const bool choices[] = {false, true};
    for (bool aes : choices)
        for (bool sha : choices) {
            bool aesInUse = UseAesInstructions(aes), shaInUse = UseShaInstructions(sha);
            if (aesInUse != aes || shaInUse != sha) continue;
            double seconds = Best([&] { DecryptAll(data); });
            printf("  AES %-12s SHA-1 %-12s %8.1f\n", aes ? "instructions" : "portable", sha ? "instructions" : "portable",
                   size / seconds);
        }
#if SFX_HAVE_LIBCRYPTO
    printf("  libcrypto AES-256-CTR + HMAC-SHA1    %8.1f\n", size / Best([&] { LibcryptoDecryptAll(data); }));
#endif

    const int DERIVATIONS = 50;
    uint8_t derived[66];
    printf("PBKDF2-HMAC-SHA1, 1,000 iterations, 66 bytes, ms each (best of 3):\n");
    for (bool sha : choices) {
        if (UseShaInstructions(sha) != sha) continue;
        double seconds = Best([&] {
            for (int n = 0; n < DERIVATIONS; n++)
                Pbkdf2HmacSha1(PASSWORD, sizeof PASSWORD - 1, SALT, sizeof SALT, 1000, derived, sizeof derived);
        });
        printf("  SHA-1 %-12s %8.3f\n", sha ? "instructions" : "portable", seconds * 1e3 / DERIVATIONS);
    }
#if SFX_HAVE_LIBCRYPTO
    double seconds = Best([&] {
        for (int n = 0; n < DERIVATIONS; n++)
            PKCS5_PBKDF2_HMAC_SHA1((const char*)PASSWORD, sizeof PASSWORD - 1, SALT, sizeof SALT, 1000, sizeof derived,
                                   derived);
    });
    printf("  libcrypto          %8.3f\n", seconds * 1e3 / DERIVATIONS);
#endif
    UseAesInstructions(true);
    UseShaInstructions(true);
    return 0;
}
