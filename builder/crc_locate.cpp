#include "builder/crc_locate.h"

namespace {

// The reflected CRC-32 table (polynomial 0xEDB88320), and which entry has
// which high byte: the high bytes of the 256 entries are all different,
// which is what lets a step over a zero byte be undone.
struct Tables {
    uint32_t entry[256];
    uint8_t byHighByte[256];

    Tables() {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int k = 0; k < 8; k++) c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            entry[i] = c;
            byHighByte[c >> 24] = (uint8_t)i;
        }
    }
};

}  // namespace

bool LocateChangedByte(uint32_t storedCrc, uint32_t computedCrc, size_t length, size_t* offset) {
    static const Tables t;
    // A change of byte p leaves the register with entry[e] behind byte p,
    // then stepped over the length - p - 1 zero bytes behind it:
    //   step(r) = r >> 8 ^ entry[r & 0xFF].
    uint32_t r = storedCrc ^ computedCrc;
    if (r == 0) return false;
    for (size_t behind = 0; behind < length; behind++) {
        uint8_t e = t.byHighByte[r >> 24];
        if (e != 0 && t.entry[e] == r) {
            *offset = length - 1 - behind;
            return true;
        }
        // Undo one step: r's high byte names the entry that was XORed in.
        uint8_t low = t.byHighByte[r >> 24];
        r = (r ^ t.entry[low]) << 8 | low;
    }
    return false;
}
