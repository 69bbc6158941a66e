// The packed message table: the program's texts and its main dialog
// template, unpacked once at start-up and addressed by number.
#pragma once

#include "core/message_limits.h"
#include "core/sfx_context.h"
// MessageNumber: MSG_<name> for each line of data/messages.txt, generated
// by tools/mkdata into the build folder.
#include "message_numbers.h"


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
