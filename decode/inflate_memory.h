// Unpacking a deflate stream held in memory into a block of memory: the
// program's own packed texts and dialog templates.
#pragma once

#include "decode/inflate.h"

// Decodes `packed` (`length` bytes) into `block` (`size` bytes) through the
// decode area `area` (areaSize bytes plus INFLATE_AREA_SLACK). Bytes beyond
// the block are dropped, never stored. Returns an InflateResult.
int InflateToMemory(const uint8_t* packed, size_t length, uint8_t* block, size_t size, uint8_t* area,
                    size_t areaSize, InflateTables* tables);
