"""Shows a Windows self-extractor working under Wine, for scripts/demo:
starts it as a user would, prints every box it shows and answers it."""

import argparse
import os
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
    with winetest.WineSession(args.work, args.driver) as wine:
        for arguments, caption, press in ((["-info"], winetest.CAPTION, "OK"),
                                          ([], args.title, "Yes")):
            print("$ wine %s %s" % (os.path.basename(args.exe), " ".join(arguments)))
            program = wine.start(args.exe, *arguments)
            box = wine.answer(press, caption=caption)
            show(box)
            print("  pressed %s; exit code %d" % (press, program.wait()))


if __name__ == "__main__":
    main()
