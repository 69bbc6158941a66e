// The packed message table: the program's texts and its main dialog
// template, unpacked once at start-up and addressed by number.
#pragma once

#include "startup/message_limits.h"
#include "startup/sfx_context.h"

enum MessageNumber : int {
    MSG_INCOMPLETE = 0,
    MSG_INSERT_DISK = 1,
    MSG_INSERT_LAST_DISK = 2,
    MSG_USAGE = 3,
    MSG_WRONG_LABEL = 4,
    MSG_NO_PASSWORD = 5,
    MSG_BAD_PASSWORD = 6,
    MSG_TESTED_COUNT = 7,
    MSG_SETUP = 8,
    MSG_TESTING = 9,
    MSG_NEEDS_WINDOWS = 10,
    MSG_ABORT_QUESTION = 11,
    MSG_UNKNOWN_SWITCH = 12,
    MSG_UNZIP_ABORTED = 13,
    MSG_PROGRAM_MISSING = 14,
    MSG_CANT_RUN = 15,
    MSG_OVERWRITE_QUESTION = 16,
    MSG_NO_FOLDER = 17,
    MSG_RUNNING = 18,
    MSG_FOLDER_LEFT = 19,
    MSG_UNZIPPING_TO = 20,
    MSG_UNZIPPED_COUNT = 21,
    MSG_INSTRUCTION = 22,
    MSG_ARCHIVER_MISSING = 27,
    MSG_CANT_CREATE_FILE = 28,
    MSG_UNSUPPORTED_METHOD = 29,
    MSG_BAD_CRC = 30,
    MSG_INVALID_HEADER = 31,
    MSG_CANT_CREATE_FOLDER = 32,
    MSG_UNZIPPING = 34,
    MSG_ERROR_WRITING = 35,
    MSG_ERROR_READING = 36,
    MSG_IO_ERROR = 37,
    MSG_HELP = 38,
    MSG_ARCHIVE_DAMAGED = 39,
    MSG_ABOUT = 43,
    MSG_INVALID_DRIVE = 45,
    MSG_UNZIP_TO_FOLDER = 48,
    MSG_TEMP = 49,
    MSG_NAME_TOO_LONG = 50,
    MSG_THIS_FILE = 51,
    MSG_UNSAFE_NAME = 52,
    MSG_COUNT = MESSAGE_COUNT,
    MSG_MAIN_DIALOG = 53,  // the main dialog template follows the texts
};

// The packed data, generated at build time from data/ (packed_data.cpp).
extern const BYTE kPackedMessages[];
extern const unsigned kPackedMessagesLength;
extern const BYTE kPackedPasswordDialog[];
extern const unsigned kPackedPasswordDialogLength;

// Unpacks the table into its long-lived block; false when the packed data
// is damaged or there is no memory for it (the run cannot go on).
bool UnpackMessageTable();

// Address of message n (0 to 52), or of the main dialog template for 53.
const char* GetMessageText(int n);
