/* A stand-in for the self-extractor stub: a program whose initialised data
   holds an empty 58-byte stub record, for testing the builder without the
   real stub. Built as an ELF and, with MinGW, as a PE32 image. */
#include <stdio.h>

/* Magic "QVL" 1 "sfx" 2, then zeros: CRC, offsets, size, flags, reserved,
   completion marker, reserved, header check value. */
unsigned char stubRecord[58] = {'Q', 'V', 'L', 1, 's', 'f', 'x', 2};

int main(void) {
    printf("archive offset %u\n", stubRecord[12] | stubRecord[13] << 8 | stubRecord[14] << 16 |
                                      (unsigned)stubRecord[15] << 24);
    return 0;
}
