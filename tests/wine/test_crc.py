"""UpdateCrc as the 32-bit stub builds it, under Wine: crc_test.exe checks
both paths against a bit-at-a-time CRC (see crc_test.cpp). Where the
processor has the carry-less multiply, the folding path must be the one
chosen, or the test would check the tables twice."""

import unittest

import winetest

ARGS = None


def processor_can_fold():
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("flags"):
                flags = line.split(":", 1)[1].split()
                return "pclmulqdq" in flags and "sse2" in flags
    return False


class CrcTest(unittest.TestCase):
    def test_both_paths_match_a_bitwise_crc(self):
        with winetest.WineSession(ARGS.work, ARGS.driver) as wine:
            program = wine.start(ARGS.crc_test)
            code = program.wait()
            self.assertEqual(code, 0, program.stdout)
            wanted = "folding on" if processor_can_fold() else "folding off"
            self.assertEqual(program.stdout.splitlines()[0], wanted, program.stdout)


if __name__ == "__main__":
    ARGS, rest = winetest.parse_args("--crc-test")
    unittest.main(argv=rest)
