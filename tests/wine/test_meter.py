"""The Meter control on its own under Wine: meter_test.exe drives it through
its messages and reads back the pixels it paints (see meter_test.cpp)."""

import unittest

import winetest

ARGS = None


class MeterTest(unittest.TestCase):
    def test_messages_and_painting(self):
        with winetest.WineSession(ARGS.work, ARGS.driver) as wine:
            program = wine.start(ARGS.meter_test)
            code = program.wait()
            self.assertEqual(code, 0, program.stdout)


if __name__ == "__main__":
    ARGS, rest = winetest.parse_args("--meter-test")
    unittest.main(argv=rest)
