#!/usr/bin/env python3
"""Prints the folding constants of the carry-less CRC-32 in decode/crc32.cpp.

The CRC is ZIP's: generator G(x) = x^32 + x^26 + x^23 + x^22 + x^16 + x^12 +
x^11 + x^10 + x^8 + x^7 + x^5 + x^4 + x^2 + x + 1, bits reflected (the first
bit of a byte is its lowest one, and the register's bit 0 holds x^31).

A 128-bit block A in an XMM register, loaded from memory, holds the
coefficient of x^(127-k) in bit k: its low quadword is the upper half H
(x^64..x^127) and its high quadword the lower half L, so A = H x^64 + L.
Moving A n bits further down the message multiplies it by x^n, and

    A x^n = H x^(n+64) + L x^n  (mod G).

A carry-less multiply of a quadword (bit j: x^(63-j)) by a constant whose
bit j stands for x^(32-j) leaves the product with bit k standing for
x^(95-k); read as a 128-bit block it is the product times x^32. So the
constants are  K(n+32) for the upper half and K(n-32) for the lower half,
K(e) = x^e mod G, stored with x^i in bit 32-i (reflected and shifted left by
one).

    fold by one block (n = 128): x^160 and x^96

Run: python3 tools/crc_fold_constants.py
"""

GENERATOR = (1 << 32) | 0x04C11DB7  # G(x), x^32 included, not reflected


def x_power_mod(exponent):
    """x^exponent mod G, as a polynomial with x^i in bit i."""
    remainder = 1
    for _ in range(exponent):
        remainder <<= 1
        if remainder & (1 << 32):
            remainder ^= GENERATOR
    return remainder


def reflect(value, bits):
    return int(format(value, "0%db" % bits)[::-1], 2)


def fold_constant(exponent):
    """K(exponent) with x^i in bit 32-i."""
    return reflect(x_power_mod(exponent), 32) << 1


def main():
    # The reflected generator must be ZIP's 0xEDB88320.
    assert reflect(GENERATOR & 0xFFFFFFFF, 32) == 0xEDB88320
    for blocks in (1,):
        n = 128 * blocks
        for part, exponent in (("upper", n + 32), ("lower", n - 32)):
            print("fold by %d, %s half: x^%-3d mod G = 0x%09X" % (
                blocks, part, exponent, fold_constant(exponent)))


if __name__ == "__main__":
    main()
