// The archive walker: a walk over the records of the archive.
//
// Local headers, read in file order, are the only source of entries; the
// central directory is only passed over. Every record is read with small
// exact reads straight from the file; only entry data goes through the
// input buffer. On a spanned set a signature or local header that is cut
// short by the end of a volume is read again from the start of the next
// disk.
#include "archive/walker.h"

#include "archive/byte_source.h"
#include "archive/central_modes.h"
#include "archive/disk_switch.h"
#include "archive/entry_name.h"
#include "archive/keys_ahead.h"
#include "core/error_trap.h"
#include "core/message_table.h"
#include "core/name_block.h"
#include "core/name_messages.h"
#include "core/stub_record.h"
#include "core/zip_format.h"
#include "decode/zip_aes.h"
#include "decode/zip_crypto.h"
#include "platform/unicode_text.h"

enum WalkStep { WALK_ON, WALK_END };

void ReadExact(unsigned count, char* buffer) {
    if (_lread(sfx.input.inputFile, buffer, count) != count) FatalIoError(IO_ENTRY_NAME);
    buffer[count] = 0;
}

// Moves forward over `count` bytes. A count beyond what a signed seek can
// express lies past the end of any archive the stub reads: the file moves to
// its end, and the next read is found short.
static void PassOver(uint32_t count) {
    if (count > 0x7FFFFFFFu) _llseek(sfx.input.inputFile, 0, FILE_END);
    else _llseek(sfx.input.inputFile, (LONG)count, FILE_CURRENT);
}

// Reads `count` bytes of a record; on a spanned set a short read asks for
// the next disk and reads them again from its start. `singleCode` and
// `spannedCode` name the I/O error of a read that is still short.
static void ReadRecord(void* buffer, UINT count, IoErrorCode singleCode, IoErrorCode spannedCode) {
    if (_lread(sfx.input.inputFile, buffer, count) == count) return;
    if (!sfx.config.spanned) FatalIoError(singleCode);
    AskForDisk(sfx.input.currentDisk + 1, sfx.config.volumesAreExe);
    if (_lread(sfx.input.inputFile, buffer, count) != count) FatalIoError(spannedCode);
}

void PassOverEntryData() {
    if (sfx.config.spanned) {
        while (SkipEntryData() != 0) {
        }
    } else {
        PassOver(sfx.entry.localHeader.compressedSize);
    }
}

// An AES field of a method-99 entry: its version, strength and real method
// are taken when they are ones the stub reads; otherwise the entry keeps
// method 99, which no decoder takes.
static void TakeAesField(const BYTE* field) {
    unsigned version = ReadU16(field + AES_FIELD_VERSION), strength = field[AES_FIELD_STRENGTH];
    LocalHeader& header = sfx.entry.localHeader;
    if (header.method != METHOD_AES || !sfx.entry.entryEncrypted || ReadU16(field + AES_FIELD_VENDOR) != AES_VENDOR_ID ||
        version - AES_AE1 > AES_AE2 - AES_AE1 || strength - 1u > 2u)
        return;
    sfx.entry.aesVersion = (BYTE)version;
    sfx.entry.aesStrength = (BYTE)strength;
    header.method = ReadU16(field + AES_FIELD_METHOD);
}

// Reads the entry's extra fields, keeping the name of a Unicode Path field
// written for the stored name `raw` in `field` (room for extraLength bytes)
// and taking an AES field; returns that name or null.
static const BYTE* ReadExtraFields(unsigned extraLength, const BYTE* raw, unsigned rawLength, BYTE* field,
                                        unsigned* nameLength) {
    const BYTE* name = nullptr;
    unsigned left = extraLength;
    while (left >= EXTRA_HEADER_SIZE) {
        BYTE head[EXTRA_HEADER_SIZE + 1];
        ReadExact(EXTRA_HEADER_SIZE, (char*)head);
        left -= EXTRA_HEADER_SIZE;
        unsigned tag = ReadU16(head), size = ReadU16(head + 2);
        unsigned take = size < left ? size : left;
        if (tag == EXTRA_UNICODE_PATH && !name && take == size) {
            ReadExact(size, (char*)field);
            name = UnicodePathName(field, size, raw, rawLength, nameLength);
        } else if (tag == EXTRA_AES && size == AES_FIELD_SIZE && take == size) {
            BYTE aes[AES_FIELD_SIZE + 1];
            ReadExact(AES_FIELD_SIZE, (char*)aes);
            TakeAesField(aes);
        } else {
            PassOver(take);
        }
        left -= take;
    }
    PassOver(left);
    return name;
}

// Reads the entry's name and decodes it to UTF-8 into names.entryName; refuses a
// name whose UTF-8 is not. The name and its Unicode Path field are read
// into the name block's reading room, which holds both.
static void ReadEntryName(const LocalHeader& header) {
    ReserveNameRoom(header.nameLength + header.extraLength);
    BYTE* raw = (BYTE*)NameReadingRoom();
    ReadExact(header.nameLength, (char*)raw);
    NoteEntryForModes(raw, header.nameLength, header.crc, !sfx.entry.entryHasDescriptor);
    unsigned unicodeLength = 0;
    const BYTE* unicode =
        ReadExtraFields(header.extraLength, raw, header.nameLength, raw + header.nameLength + 1, &unicodeLength);
    int decoded = DecodeEntryName(raw, header.nameLength, (header.generalFlags & FLAG_UTF8_NAME) != 0, unicode,
                                  unicodeLength, sfx.names.entryName, sfx.names.nameRoom);
    if (decoded == NAME_TOO_LONG) FatalError(GetMessageText(MSG_NAME_TOO_LONG));
    if (decoded == NAME_INVALID_UTF8) {
        const BYTE* shown = unicode && !(header.generalFlags & FLAG_UTF8_NAME) ? unicode : raw;
        RefuseUndecodableName(shown, unicode && shown == unicode ? unicodeLength : header.nameLength);
    }
}

// An AES entry's data begin with the salt and the password verifier and end
// with the authentication code, which stays in the file for
// CheckAuthentication.
static bool CheckAesPassword() {
    unsigned strength = sfx.entry.aesStrength, saltSize = ZipAesSaltSize(strength);
    BYTE head[16 + ZIP_AES_VERIFIER_SIZE];
    if (sfx.entry.localHeader.compressedSize < saltSize + ZIP_AES_VERIFIER_SIZE + ZIP_AES_CODE_SIZE ||
        !ReadEntryBytes(head, saltSize + ZIP_AES_VERIFIER_SIZE))
        FatalError(GetMessageText(MSG_ARCHIVE_DAMAGED));
    // What is left to read as data ends before the code.
    sfx.entry.localHeader.compressedSize -= ZIP_AES_CODE_SIZE;
    BYTE verifier[ZIP_AES_VERIFIER_SIZE];
    const char* password = sfx.ui.passwordUtf8;
    BeginAesEntryKeys(&sfx.entry.aes, password, strength, head, verifier);
    bool good = ReadU16(verifier) == ReadU16(head + saltSize);
    if (good) NoteAesPasswordGood();
    return good;
}

bool CheckAuthentication() {
    // Data the decoder left (a stream that ended early) count too.
    while (RefillInput() > 0) {
    }
    BYTE code[ZIP_AES_CODE_SIZE];
    sfx.entry.localHeader.compressedSize += ZIP_AES_CODE_SIZE;
    return ReadEntryBytes(code, ZIP_AES_CODE_SIZE) && ZipAesFinish(&sfx.entry.aes, code);
}

// The traditional header's last byte is the high byte of the CRC, or of
// the time when a data descriptor holds the CRC.
bool CheckEntryPassword() {
    if (!sfx.ui.password) return false;
    if (sfx.entry.aesStrength) return CheckAesPassword();
    BYTE header[ENCRYPTION_HEADER_SIZE];
    if (_lread(sfx.input.inputFile, header, ENCRYPTION_HEADER_SIZE) != ENCRYPTION_HEADER_SIZE)
        FatalIoError(IO_ENCRYPTION_HEADER);
    sfx.entry.localHeader.compressedSize -= ENCRYPTION_HEADER_SIZE;
    BYTE check = sfx.entry.entryHasDescriptor ? (BYTE)(sfx.entry.localHeader.modTime >> 8) : (BYTE)(sfx.entry.localHeader.crc >> 24);
    return VerifyPassword(&sfx.entry.keys, sfx.ui.password, header, ENCRYPTION_HEADER_SIZE, check);
}

static void ReadLocalEntry(EntryAction takeEntry) {
    // Nothing of the entry before carries over to this one.
    sfx.entry = SfxCurrentEntry();
    LocalHeader& header = sfx.entry.localHeader;
    ReadRecord(&header, sizeof header, IO_LOCAL_HEADER, IO_LOCAL_HEADER_NEXT_DISK);
    sfx.entry.entryEncrypted = (header.generalFlags & FLAG_ENCRYPTED) != 0;
    sfx.entry.entryHasDescriptor = (header.generalFlags & FLAG_DATA_DESCRIPTOR) != 0;
    ReadEntryName(header);
    takeEntry();
    if (sfx.entry.entryHasDescriptor) PassOver(DATA_DESCRIPTOR_SIZE);
}

// Reads the rest of a record whose signature was read into a buffer of the
// whole record's size, so that the fields lie at their offsets;
// `errorCode` names the I/O error of a short read.
static void ReadRestOfRecord(BYTE* record, UINT size, IoErrorCode errorCode) {
    UINT rest = size - ZIP_SIGNATURE_SIZE;
    if (_lread(sfx.input.inputFile, record + ZIP_SIGNATURE_SIZE, rest) != rest) FatalIoError(errorCode);
}

// The walk takes nothing from the central directory: a header's name,
// extra field and comment are passed over.
static void ReadCentralHeader() {
    BYTE record[CENTRAL_HEADER_SIZE];
    ReadRestOfRecord(record, sizeof record, IO_CENTRAL_HEADER);
    PassOver(CentralRecordLength(record) - CENTRAL_HEADER_SIZE);
}

static void ReadEndRecord() {
    BYTE record[END_RECORD_SIZE];
    ReadRestOfRecord(record, sizeof record, IO_END_RECORD);
    PassOver(ReadU16(record + END_COMMENT_LENGTH));
}

static bool SignatureIs(const BYTE* found, ZipSignature which) {
    const BYTE* s = sfx.input.signatures[which];
    return found[0] == s[0] && found[1] == s[1] && found[2] == s[2] && found[3] == s[3];
}

// One record: reads its signature and acts on it.
static WalkStep WalkRecord(EntryAction takeEntry) {
    BYTE signature[4];
    ReadRecord(signature, 4, IO_SIGNATURE, IO_SIGNATURE_NEXT_DISK);
    if (SignatureIs(signature, SIG_LOCAL_HEADER)) {
        ReadLocalEntry(takeEntry);
    } else if (SignatureIs(signature, SIG_SPANNING)) {
        if (!sfx.config.spanned) FatalError(GetMessageText(MSG_INVALID_HEADER));
    } else if (SignatureIs(signature, SIG_CENTRAL_HEADER)) {
        if (sfx.config.spanned) return WALK_END;
        ReadCentralHeader();
    } else if (SignatureIs(signature, SIG_END_OF_CENTRAL) ||
               SignatureIs(signature, SIG_DIGITAL_SIGNATURE)) {
        ReadEndRecord();
        return WALK_END;
    } else if (SignatureIs(signature, SIG_SPANNING_TEMPORARY)) {
        // a marker of a set that turned out to fit on one disk
    } else if (!sfx.config.spanned) {
        FatalError(GetMessageText(MSG_INVALID_HEADER));
    }
    return WALK_ON;
}

void WalkArchive(EntryAction takeEntry) {
    bool walkFromStart = false;
    if (sfx.config.spanned) {
        AskForDisk(1, sfx.config.volumesAreExe);
        walkFromStart = !sfx.config.volumesAreExe;
    }
    if (!walkFromStart) {
        uint32_t offset = RecordArchiveOffset();
        if ((uint32_t)_llseek(sfx.input.inputFile, (LONG)offset, FILE_BEGIN) != offset)
            FatalError(GetMessageText(MSG_IO_ERROR));
    }
    while (WalkRecord(takeEntry) == WALK_ON) {
    }
}
