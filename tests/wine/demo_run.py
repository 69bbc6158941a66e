"""Shows a Windows self-extractor working under Wine, for scripts/demo:
starts it as a user would, prints every box it shows and answers it, and
unzips through its dialog into a folder under the work folder."""

import argparse
import ntpath
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winetest  # noqa: E402


def show(box):
    print("  box   %r" % box.caption)
    for line in box.message_text.splitlines():
        print("        | %s" % line)
    print("  buttons %s" % ", ".join(box.buttons))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--title", default=winetest.CAPTION)
    args = parser.parse_args()
    out = os.path.abspath(os.path.join(args.work, "out"))
    shutil.rmtree(out, ignore_errors=True)
    with winetest.WineSession(args.work, args.driver) as wine:
        print("$ wine %s -info" % os.path.basename(args.exe))
        program = wine.start(args.exe, "-info")
        show(wine.answer("OK"))
        print("  pressed OK; exit code %d" % program.wait())

        print("$ wine %s" % os.path.basename(args.exe))
        program = wine.start(args.exe)
        show(wine.answer("Yes", caption=args.title))
        print("  pressed Yes")
        folder = "Z:" + out.replace("/", "\\")
        dialog = wine.drive("wait", "--caption", "%s - %s" % (winetest.CAPTION, ntpath.basename(args.exe)),
                            "set-text", "#106", folder, "dump", "mouse-click", "Unzip")
        print("  dialog %r: typed %s into the folder box, clicked Unzip" % (dialog.caption, folder))
        show(wine.answer("OK"))
        wine.drive("use", dialog.hwnd, "click", "Close", "wait-gone")
        print("  pressed OK, then Close; exit code %d" % program.wait())
        for folder_path, _, names in sorted(os.walk(out)):
            for name in sorted(names):
                print("  unzipped %s" % os.path.relpath(os.path.join(folder_path, name), out))


if __name__ == "__main__":
    main()
