// Unpacking the message table and looking up messages.
//
// The texts travel deflated in the stub's data, in UTF-8; they are inflated
// into a work buffer whose last two bytes are guard bytes (a result that
// runs into them means the packed data is damaged), and kept in a fixed
// block until shutdown.
#include "core/message_table.h"

#include "decode/inflate_memory.h"

// Where each text, and the main dialog template behind them, begins.
static uint16_t messageOffsets[MSG_COUNT + 1];

bool UnpackMessageTable() {
    BYTE* work = (BYTE*)LocalAlloc(LPTR, MESSAGE_BLOCK_SIZE);
    if (!work) return false;
    work[MESSAGE_BLOCK_SIZE - 2] = 0xDE;
    work[MESSAGE_BLOCK_SIZE - 1] = 0xAD;

    int result = InflateToMemory(kPackedMessages, kPackedMessagesLength, work, MESSAGE_BLOCK_SIZE, sfx.decoder.window,
                                 DECODE_AREA_SIZE, sfx.decoder.decodeTables);
    if (result != INFLATE_OK || work[MESSAGE_BLOCK_SIZE - 2] != 0xDE || work[MESSAGE_BLOCK_SIZE - 1] != 0xAD) {
        LocalFree(work);
        return false;
    }

    char* table = (char*)GlobalAlloc(GPTR, MESSAGE_BLOCK_SIZE);
    if (!table) {
        LocalFree(work);
        return false;
    }
    for (unsigned i = 0; i < MESSAGE_BLOCK_SIZE; i++) table[i] = (char)work[i];
    LocalFree(work);
    sfx.report.messageTable = table;

    // Each text ends with its NUL, and the template follows the last one;
    // the guard bytes stop a count that a damaged table would run on.
    unsigned at = 0;
    for (int n = 0; n < MSG_COUNT; n++) {
        messageOffsets[n] = (uint16_t)at;
        while (at < MESSAGE_BLOCK_SIZE - 2 && table[at]) at++;
        at++;
    }
    messageOffsets[MSG_COUNT] = (uint16_t)at;
    return true;
}

const char* GetMessageText(int n) { return sfx.report.messageTable + messageOffsets[n]; }
