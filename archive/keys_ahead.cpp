// AES keys derived ahead (see keys_ahead.h).
//
// The plan: the local-header offsets of the archive's AES entries, from
// its central directory, in file order, which is the walk's order. Entry i
// of the plan has slot i % RING_SLOTS of the ring while it lies within the
// window [taken, taken + RING_SLOTS); `taken` is where the walk has got
// to: an entry before it is past, its keys are wiped, and nobody starts on
// it. A slot is claimed (DERIVING) by one thread, which derives outside
// the lock and publishes READY or FAILED; a slot of a past entry is FREE or
// still DERIVING, and its deriver frees it. So a FREE slot in the window is
// an entry nobody has begun. The lock guards the ring, `taken`, the plan's
// publication and `stopping`; the password copy, the file and the
// signatures are set before the worker starts and only read after.
#include "archive/keys_ahead.h"

#include <stdlib.h>
#include <string.h>

#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "core/stub_record.h"
#include "core/zip_format.h"
#include "decode/wipe.h"
#include "platform/read_at.h"

enum : unsigned {
    RING_SLOTS = 64,
    MAX_SALT = 16,
    // A directory larger than this is not read: the walk derives every key.
    MAX_DIRECTORY = 32u << 20,
};

enum SlotState : uint8_t { SLOT_FREE, SLOT_DERIVING, SLOT_READY, SLOT_FAILED };

struct KeySlot {
    uint32_t index;  // the plan's entry whose keys these are
    uint8_t state;   // SlotState
    uint8_t strength;
    uint8_t salt[MAX_SALT];
    uint8_t derived[ZIP_AES_DERIVED_MAX];
};

struct KeysAhead {
    std::mutex lock;
    std::condition_variable changed;  // a slot was published or freed, or the worker is to stop
    std::thread worker;
    bool stopping;
    bool planned;        // the plan is read (by the worker); then it is read-only
    uint32_t* plan;      // local-header offsets of the AES entries, ascending
    uint32_t planCount;
    uint32_t taken;
    KeySlot ring[RING_SLOTS];
    int file;            // the archive, read with positioned reads only
    uint32_t endRecord;  // where the end record lies in the file
    BYTE localSignature[4], centralSignature[4], endSignature[4];
    char* password;      // a copy of the UTF-8 password
    size_t passwordLength;
};

// Allocated, never static: a process that exits in the middle of a run
// runs no destructor under a thread still waiting on the condition.
static KeysAhead* ahead;
static bool triedThisRun;
static unsigned takenAhead;  // entries whose keys came from the ring, this run or the last

// Reads the central directory that ends at the end record and keeps the
// local-header offsets of its AES entries. Its recorded offsets count from
// where the directory's own recorded offset says it begins: the directory
// lies right in front of its end record.
static bool ReadPlan(KeysAhead* a) {
    BYTE end[END_RECORD_SIZE];
    if (!ReadAt(a->file, a->endRecord, end, sizeof end) || memcmp(end, a->endSignature, 4) != 0) return false;
    uint32_t size = ReadU32(end + END_CENTRAL_SIZE);
    if (size == 0 || size > a->endRecord || size > MAX_DIRECTORY) return false;
    uint32_t start = a->endRecord - size;
    uint32_t base = start - ReadU32(end + END_CENTRAL_OFFSET);
    BYTE* directory = (BYTE*)malloc(size);
    a->plan = (uint32_t*)malloc((size / CENTRAL_HEADER_SIZE + 1) * sizeof *a->plan);
    bool read = directory && a->plan && ReadAt(a->file, start, directory, size);
    for (uint32_t at = 0; read && at + CENTRAL_HEADER_SIZE <= size && memcmp(directory + at, a->centralSignature, 4) == 0;) {
        const BYTE* record = directory + at;
        uint32_t length = CentralRecordLength(record);
        if (length > size - at) break;
        if ((ReadU16(record + CENTRAL_FLAGS) & FLAG_ENCRYPTED) && ReadU16(record + CENTRAL_METHOD) == METHOD_AES)
            a->plan[a->planCount++] = base + ReadU32(record + CENTRAL_LOCAL_OFFSET);
        at += length;
    }
    free(directory);
    if (!read) return false;
    qsort(a->plan, a->planCount, sizeof *a->plan, [](const void* x, const void* y) {
        uint32_t l = *(const uint32_t*)x, r = *(const uint32_t*)y;
        return l < r ? -1 : l > r;
    });
    // One plan entry for each offset: a second record of the same offset
    // would never be reached.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < a->planCount; i++)
        if (kept == 0 || a->plan[kept - 1] != a->plan[i]) a->plan[kept++] = a->plan[i];
    a->planCount = kept;
    return true;
}

// The key strength of the first AES field among the extra fields at
// `fields` that the walker would take, or 0.
static unsigned StrengthInFields(const BYTE* fields, unsigned extraLength) {
    while (extraLength >= EXTRA_HEADER_SIZE) {
        unsigned tag = ReadU16(fields), size = ReadU16(fields + 2);
        fields += EXTRA_HEADER_SIZE;
        extraLength -= EXTRA_HEADER_SIZE;
        if (size > extraLength) return 0;
        if (tag == EXTRA_AES && size == AES_FIELD_SIZE) {
            unsigned version = ReadU16(fields + AES_FIELD_VERSION), strength = fields[AES_FIELD_STRENGTH];
            if (ReadU16(fields + AES_FIELD_VENDOR) == AES_VENDOR_ID && (version == AES_AE1 || version == AES_AE2) &&
                strength >= 1 && strength <= 3)
                return strength;
        }
        fields += size;
        extraLength -= size;
    }
    return 0;
}

// Reads plan entry `index`'s local header and salt, and derives its keys
// into `slot`; false when the header is not that of an AES entry. Whatever
// it reads is only a guess that the walk checks: it takes the keys only for
// the salt and strength it reads itself. Two reads: the header, then its
// name, extra fields and the longest salt at once.
static bool DeriveEntry(KeysAhead* a, uint32_t index, KeySlot* slot) {
    uint32_t at = a->plan[index];
    BYTE header[LOCAL_HEADER_SIZE];
    if (!ReadAt(a->file, at, header, sizeof header) || memcmp(header, a->localSignature, 4) != 0 ||
        !(ReadU16(header + LOCAL_FLAGS) & FLAG_ENCRYPTED) || ReadU16(header + LOCAL_METHOD) != METHOD_AES)
        return false;
    unsigned nameLength = ReadU16(header + LOCAL_NAME_LENGTH), extraLength = ReadU16(header + LOCAL_EXTRA_LENGTH);
    // The salt's 16 bytes at most, and the verifier's 2: an entry's data
    // are longer than that, so the read does not run past the archive.
    unsigned length = nameLength + extraLength + MAX_SALT + ZIP_AES_VERIFIER_SIZE;
    BYTE near[1024];
    BYTE* rest = length <= sizeof near ? near : (BYTE*)malloc(length);
    bool derived = false;
    if (rest && ReadAt(a->file, at + LOCAL_HEADER_SIZE, rest, length)) {
        unsigned strength = StrengthInFields(rest + nameLength, extraLength);
        if (strength) {
            slot->strength = (uint8_t)strength;
            memcpy(slot->salt, rest + nameLength + extraLength, ZipAesSaltSize(strength));
            ZipAesDerive((const uint8_t*)a->password, a->passwordLength, strength, slot->salt, slot->derived);
            derived = true;
        }
    }
    if (rest != near) free(rest);
    return derived;
}

// Claims the first entry of the window that nobody has begun; false when
// there is none.
static bool Claim(KeysAhead* a, uint32_t* index) {
    uint32_t last = a->planCount - a->taken < RING_SLOTS ? a->planCount : a->taken + RING_SLOTS;
    for (uint32_t i = a->taken; i < last; i++) {
        KeySlot& slot = a->ring[i % RING_SLOTS];
        if (slot.state == SLOT_FREE) {
            slot.index = i;
            slot.state = SLOT_DERIVING;
            *index = i;
            return true;
        }
    }
    return false;
}

static void FreeSlot(KeySlot* slot) {
    WipeSecret(slot, sizeof *slot);
    slot->state = SLOT_FREE;
}

// The claimer's result for `index`; an entry that is past by now is wiped.
static void Publish(KeysAhead* a, uint32_t index, bool derived, const KeySlot& result) {
    KeySlot& slot = a->ring[index % RING_SLOTS];
    if (index < a->taken) {
        FreeSlot(&slot);
    } else {
        slot = result;
        slot.index = index;
        slot.state = derived ? SLOT_READY : SLOT_FAILED;
    }
    a->changed.notify_all();
}

// The walk has got past entry `index`: what was derived up to it is wiped.
static void TakeUpTo(KeysAhead* a, uint32_t index) {
    if (index + 1 <= a->taken) return;
    a->taken = index + 1;
    for (KeySlot& slot : a->ring)
        if ((slot.state == SLOT_READY || slot.state == SLOT_FAILED) && slot.index < a->taken) FreeSlot(&slot);
    a->changed.notify_all();
}

// Claims, derives and publishes one entry, the lock let go meanwhile;
// false when there was nothing to claim.
static bool DeriveOne(KeysAhead* a, std::unique_lock<std::mutex>& hold) {
    uint32_t index;
    if (!Claim(a, &index)) return false;
    hold.unlock();
    KeySlot result = {};
    bool derived = DeriveEntry(a, index, &result);
    hold.lock();
    Publish(a, index, derived, result);
    WipeSecret(&result, sizeof result);
    return true;
}

static void Work(KeysAhead* a) {
    bool planned = ReadPlan(a);
    std::unique_lock<std::mutex> hold(a->lock);
    a->planned = planned;
    while (planned && !a->stopping) {
        if (!DeriveOne(a, hold)) a->changed.wait(hold);
    }
}

// The plan entry of the local header at `offset`, or -1.
static int64_t PlanIndex(const KeysAhead* a, uint32_t offset) {
    uint32_t low = 0, high = a->planCount;
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        if (a->plan[middle] < offset) low = middle + 1;
        else high = middle;
    }
    return low < a->planCount && a->plan[low] == offset ? (int64_t)low : -1;
}

// The keys of the current entry from the ring, into `derived`; false when
// the walk is to derive them itself.
static bool TakeDerivedAhead(KeysAhead* a, const char* password, unsigned strength, const BYTE* salt,
                             uint8_t* derived) {
    if (strcmp(password, a->password) != 0) return false;
    // The walker has just read the salt and verifier behind the header.
    const LocalHeader& header = sfx.entry.localHeader;
    uint32_t behind = LOCAL_HEADER_SIZE + header.nameLength + header.extraLength + ZipAesSaltSize(strength) +
                      ZIP_AES_VERIFIER_SIZE;
    LONG position = _llseek(sfx.input.inputFile, 0, FILE_CURRENT);
    if (position == HFILE_ERROR || (uint32_t)position < behind) return false;
    std::unique_lock<std::mutex> hold(a->lock);
    if (!a->planned) return false;
    int64_t found = PlanIndex(a, (uint32_t)position - behind);
    if (found < 0 || (uint32_t)found < a->taken) return false;
    uint32_t index = (uint32_t)found;
    for (;;) {
        KeySlot& slot = a->ring[index % RING_SLOTS];
        bool claimed = slot.index == index && slot.state != SLOT_FREE;
        if (claimed && slot.state == SLOT_DERIVING) {
            // Derived elsewhere just now: meanwhile a later entry here.
            if (!DeriveOne(a, hold)) a->changed.wait(hold);
            continue;
        }
        bool same = claimed && slot.state == SLOT_READY && slot.strength == strength &&
                    memcmp(slot.salt, salt, ZipAesSaltSize(strength)) == 0;
        if (same) {
            memcpy(derived, slot.derived, ZipAesDerivedSize(strength));
            takenAhead++;
        }
        // Taken now, or derived by the walk: nobody else starts on it.
        TakeUpTo(a, index);
        return same;
    }
}

void BeginAesEntryKeys(ZipAesState* state, const char* password, unsigned strength, const BYTE* salt,
                       BYTE* verifier) {
    if (!password) password = "";
    uint8_t derived[ZIP_AES_DERIVED_MAX];
    if (!ahead || !TakeDerivedAhead(ahead, password, strength, salt, derived))
        ZipAesDerive((const uint8_t*)password, (size_t)lstrlenA(password), strength, salt, derived);
    ZipAesBeginDerived(state, derived, strength, verifier);
    WipeSecret(derived, sizeof derived);
}

void NoteAesPasswordGood() {
    if (triedThisRun) return;
    triedThisRun = true;
    takenAhead = 0;
    const char* password = sfx.ui.passwordUtf8 ? sfx.ui.passwordUtf8 : "";
    // A spanned set's directory lies on its last disk.
    uint32_t end = RecordEocdOffset();
    if (sfx.config.spanned || end == 0) return;
    int file = OpenReadAt(sfx.config.selfPath);
    if (file < 0) return;
    KeysAhead* a = new (std::nothrow) KeysAhead();
    if (!a) {
        CloseReadAt(file);
        return;
    }
    a->file = file;
    a->endRecord = end;
    memcpy(a->localSignature, sfx.input.signatures[SIG_LOCAL_HEADER], 4);
    memcpy(a->centralSignature, sfx.input.signatures[SIG_CENTRAL_HEADER], 4);
    memcpy(a->endSignature, sfx.input.signatures[SIG_END_OF_CENTRAL], 4);
    a->passwordLength = (size_t)lstrlenA(password);
    a->password = (char*)malloc(a->passwordLength + 1);
    if (!a->password) {
        CloseReadAt(file);
        delete a;
        return;
    }
    memcpy(a->password, password, a->passwordLength + 1);
    ahead = a;
    try {
        a->worker = std::thread(Work, a);
    } catch (...) {
        // No thread to be had: nothing is planned, the walk derives every
        // key, and EndKeysAhead tidies up.
    }
}

void EndKeysAhead() {
    triedThisRun = false;
    KeysAhead* a = ahead;
    if (!a) return;
    {
        std::lock_guard<std::mutex> hold(a->lock);
        a->stopping = true;
        a->changed.notify_all();
    }
    if (a->worker.joinable()) a->worker.join();
    WipeSecret(a->ring, sizeof a->ring);
    if (a->password) WipeSecret(a->password, a->passwordLength);
    free(a->password);
    free(a->plan);
    CloseReadAt(a->file);
    delete a;
    ahead = nullptr;
}

unsigned KeysTakenAheadForTesting() { return takenAhead; }

bool KeysWorkerRunningForTesting() { return ahead != nullptr; }
