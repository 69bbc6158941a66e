#!/usr/bin/env python3
"""The builder's PE output under Wine: the loader must accept the section
mksfx adds. Registered apart from test_mksfx.py, with the wine label, so
that the runs that leave Wine out (the sanitizer build) never start it.
"""
import os
import shutil
import subprocess

from mksfx_testlib import BuilderTest, SAMPLE, main, read_record


class PeOutputUnderWine(BuilderTest):
    def test_runs_under_wine(self):
        # The stand-in stub prints the archive offset it finds in its own
        # record.
        wine = shutil.which("wine")
        stand_in = [s for s in self.pe_stubs() if "stand_in" in os.path.basename(s)]
        if not wine or not stand_in:
            self.skipTest("wine or the PE stand-in stub is missing")
        out = self.build(SAMPLE, stub=stand_in[0])
        run = subprocess.run([wine, self.path("out.exe")], capture_output=True, text=True, timeout=120,
                             env=dict(os.environ, WINEDEBUG="-all"))
        self.assertIn(f"archive offset {read_record(out)['archive']}", run.stdout)


if __name__ == "__main__":
    main()
