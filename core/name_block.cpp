// The name block (see name_block.h).
#include "core/name_block.h"

#include "core/error_trap.h"

enum : unsigned {
    // The entry's name, its output path, the known folder, the reading room
    // and the temporary file's path.
    NAME_BLOCK_PARTS = 5,
    // What a temporary file's name may take beyond a short entry name.
    TEMPORARY_NAME_ROOM = 16,
};

void ReserveNameRoom(unsigned lengths) {
    // A name of the ANSI code page takes up to three bytes of UTF-8 a byte;
    // the Unzip-to folder and a separator go in front of it, and a
    // temporary file's name may take the place of a short one.
    unsigned room = (3 * lengths + PATH_BUFFER_SIZE + TEMPORARY_NAME_ROOM + 1023) & ~1023u;
    if (room <= sfx.names.nameRoom) return;
    char* block = (char*)GlobalAlloc(GPTR, NAME_BLOCK_PARTS * room);
    if (!block) FatalError(kNoMemoryText);
    if (sfx.names.entryName) GlobalFree(sfx.names.entryName);
    sfx.names.entryName = block;
    sfx.names.outputName = block + room;
    sfx.names.nameRoom = room;
}
