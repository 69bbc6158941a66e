// The password the user typed, kept for the run in the two spellings the
// archive's methods hash: the traditional method takes the bytes of the
// code page, as the tools that write it do; AES takes UTF-8.
#pragma once

#include "core/sfx_context.h"

// Replaces the kept password (sfx.ui.password, sfx.ui.passwordUtf8); false,
// with none kept, when there is no memory for it.
bool KeepPassword(const char* codePageText, const char* utf8Text);

// Wipes the kept password from memory and frees it.
void ForgetPassword();
