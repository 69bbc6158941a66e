// Unpacking into memory: the drain copies into the caller's block as far
// as it reaches.
#include "decode/inflate_memory.h"

#include <string.h>

struct MemoryBlock {
    uint8_t* next;
    size_t room;
};

static void DrainToBlock(Inflater* z, const uint8_t* data, size_t count) {
    MemoryBlock* block = (MemoryBlock*)z->user;
    size_t stored = count < block->room ? count : block->room;
    memcpy(block->next, data, stored);
    block->next += stored;
    block->room -= stored;
}

int InflateToMemory(const uint8_t* packed, size_t length, uint8_t* block, size_t size, uint8_t* area,
                    size_t areaSize, InflateTables* tables) {
    MemoryBlock sink = {block, size};
    Inflater z = {};
    z.next = packed;
    z.end = packed + length;
    z.area = area;
    z.areaSize = areaSize;
    z.drain = DrainToBlock;
    z.tables = tables;
    z.user = &sink;
    return InflateStream(&z);
}
