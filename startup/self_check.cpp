// Checks made on the stub record and the configuration block at start-up:
// the stub CRC, the configuration strings and the end of the archive.
#include "startup/self_check.h"

#include <string.h>

#include "archive/disk_switch.h"
#include "core/error_trap.h"
#include "core/message_table.h"
#include "core/stub_record.h"
#include "decode/crc32.h"
#include "platform/unicode_text.h"

// The CRC of the stub prefix in `prefix`, with the stored CRC behind the
// first copy of the magic taken as zero; false when the prefix is unusable.
static bool PrefixCrc(BYTE* prefix, uint32_t length, const volatile BYTE* magic, uint32_t* crc) {
    // The first copy of the magic in the file is the record.
    uint32_t at = 0;
    for (;; at++) {
        if (at > length - RECORD_MAGIC_SIZE) return false;
        uint32_t k = 0;
        while (k < RECORD_MAGIC_SIZE && prefix[at + k] == magic[k]) k++;
        if (k == RECORD_MAGIC_SIZE) break;
    }
    if (at + RECORD_STUB_CRC + 4 > length) return false;
    for (int k = 0; k < 4; k++) prefix[at + RECORD_STUB_CRC + k] = 0;

    uint32_t start = 0;
    if (HasFlag(SFX_FLAG_CRC_AFTER_HEADERS)) {
        start = CrcStartAfterHeaders(prefix, length);
        if (start == 0) return false;
    }
    *crc = ~UpdateCrc(0xFFFFFFFFu, prefix + start, length - start);
    return true;
}

void VerifyStubCrc(uint32_t length, uint32_t storedCrc, const volatile BYTE* magic) {
    if (length < RECORD_MAGIC_SIZE + 4) FatalHeaderCorrupt();
    BYTE* prefix = (BYTE*)GlobalAlloc(GPTR, length);
    if (!prefix) FatalHeaderCorrupt();
    uint32_t crc = 0;
    bool good = _llseek(sfx.input.inputFile, 0, FILE_BEGIN) == 0 &&
                _lread(sfx.input.inputFile, prefix, length) == length &&
                PrefixCrc(prefix, length, magic, &crc) && crc == storedCrc;
    GlobalFree(prefix);
    if (!good) FatalHeaderCorrupt();
}

// Takes one NUL-terminated configuration string, at most `limit`
// characters of it, into `to` (`size` bytes) as UTF-8; returns the start of
// the next string. The texts are of the ANSI code page, or with
// SFX_FLAG_UTF8_TEXTS already UTF-8 (then `limit` counts bytes three times
// over, and the text is cut at a whole character).
static const char* TakeConfigString(const char* from, char* to, unsigned limit, unsigned size) {
    bool utf8 = HasFlag(SFX_FLAG_UTF8_TEXTS);
    if (utf8) limit *= UTF8_PER_ANSI_BYTE;
    char text[STARTUP_MESSAGE_SIZE * UTF8_PER_ANSI_BYTE];
    unsigned n = 0;
    while (*from) {
        if (n < limit && n < sizeof text - 1) text[n++] = *from;
        from++;
    }
    text[n] = 0;
    if (to) {
        if (utf8) {
            CopyWholeChars(to, text, size);
        } else {
            AnsiToUtf8Text(text, -1, to, size);
        }
    }
    return from + 1;
}

// Reads `length` bytes at `offset` of the input file; false when it cannot.
static bool ReadAt(uint32_t offset, void* to, uint32_t length) {
    return (uint32_t)_llseek(sfx.input.inputFile, (LONG)offset, FILE_BEGIN) == offset &&
           _lread(sfx.input.inputFile, to, length) == length;
}

// The licence text, which ends at `end`, where the archive starts: the
// text, then its length in four bytes. Kept NUL-terminated for the
// question; returns where the configuration strings end (a length that
// reaches over their start fails the check of the block that follows).
static uint32_t ReadLicence(uint32_t end) {
    BYTE count[4];
    if (!ReadAt(end - 4, count, 4)) FatalHeaderCorrupt();
    uint32_t length = ReadU32(count);
    if (length - 1 >= LICENCE_TEXT_LIMIT) FatalHeaderCorrupt();
    end -= 4 + length;
    char* text = (char*)GlobalAlloc(GPTR, length + 1);
    if (!text || !ReadAt(end, text, length)) FatalHeaderCorrupt();
    sfx.config.licenceText = text;
    return end;
}

void ReadConfigBlock() {
    uint32_t configOffset = RecordConfigOffset();
    if (configOffset == 0) return;
    if (sfx.config.spanned) AskForDisk(1, true);

    // Zero-filled with room for six terminators beyond the block, so the
    // walk over the strings never leaves the buffer; read once, at start-up.
    static char block[CONFIG_BLOCK_LIMIT_UTF8 + 8];
    memset(block, 0, sizeof block);
    uint32_t limit = ConfigBlockLimit(RecordFlags());
    uint32_t archiveOffset = RecordArchiveOffset();
    if (HasFlag(SFX_FLAG_LICENCE)) archiveOffset = ReadLicence(archiveOffset);
    if (archiveOffset <= configOffset || archiveOffset - configOffset > limit) FatalHeaderCorrupt();
    uint32_t length = archiveOffset - configOffset;
    if (!ReadAt(configOffset, block, length)) FatalHeaderCorrupt();

    const char* next = TakeConfigString(block, sfx.config.targetFolder, MAX_PATH, PATH_BUFFER_SIZE);
    next = TakeConfigString(next, nullptr, 0, 0);
    if (*next) {
        sfx.config.startupMessage = (char*)GlobalAlloc(GPTR, STARTUP_MESSAGE_SIZE * UTF8_PER_ANSI_BYTE);
        if (!sfx.config.startupMessage) FatalHeaderCorrupt();
    }
    next = TakeConfigString(next, sfx.config.startupMessage, STARTUP_MESSAGE_SIZE - 1,
                            STARTUP_MESSAGE_SIZE * UTF8_PER_ANSI_BYTE);
    next = TakeConfigString(next, HasFlag(SFX_FLAG_HAS_TITLE) ? sfx.config.customTitle : nullptr,
                            CUSTOM_TITLE_SIZE - 1, CUSTOM_TITLE_SIZE * UTF8_PER_ANSI_BYTE);
    next = TakeConfigString(next, sfx.config.infoText, INFO_TEXT_SIZE - 1, INFO_TEXT_SIZE * UTF8_PER_ANSI_BYTE);
    if (!HasFlag(SFX_FLAG_RUN)) return;
    static char runCommand[RUN_COMMAND_SIZE * UTF8_PER_ANSI_BYTE];
    sfx.config.runCommand = runCommand;
    TakeConfigString(next, runCommand, RUN_COMMAND_SIZE - 1, sizeof runCommand);
}

void CheckArchiveEnd() {
    uint32_t eocd = RecordEocdOffset();
    if (eocd == 0) return;
    BYTE found[4];
    bool good = (uint32_t)_llseek(sfx.input.inputFile, (LONG)eocd, FILE_BEGIN) == eocd &&
                _lread(sfx.input.inputFile, found, 4) == 4 &&
                (ReadU32(found) == ReadU32(sfx.input.signatures[SIG_END_OF_CENTRAL]) ||
                 ReadU32(found) == ReadU32(sfx.input.signatures[SIG_DIGITAL_SIGNATURE]));
    if (!good) FatalError(GetMessageText(MSG_ARCHIVE_DAMAGED));
}

bool HeadersIntact() {
    uint32_t recorded = RecordHeaderCheck();
    if (recorded == 0) return true;  // never filled in: the completion check reports it
    BYTE* head = (BYTE*)LocalAlloc(LPTR, HEADER_CHECK_SPAN);
    if (!head) return false;
    bool intact = false;
    if (_llseek(sfx.input.inputFile, 0, FILE_BEGIN) == 0) {
        UINT got = _lread(sfx.input.inputFile, head, HEADER_CHECK_SPAN);
        if (got != (UINT)HFILE_ERROR) intact = ComputeHeaderCheck(head, got) == recorded;
    }
    LocalFree(head);
    return intact;
}
