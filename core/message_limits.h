// Sizes of the packed texts and dialog templates, shared by the stub that
// unpacks them and by tools/mkdata, which packs them and refuses data that
// would not fit.
#pragma once

enum : unsigned {
    MESSAGE_COUNT = 53,               // texts 0 to 52; the main dialog template follows
    MESSAGE_BLOCK_SIZE = 5751,        // unpacked texts and template, two guard bytes at its end
    MAIN_DIALOG_COPY_SIZE = 1024,     // bytes copied for the main dialog's template
    PASSWORD_DIALOG_BLOCK_SIZE = 600,
};
