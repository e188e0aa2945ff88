"""The command line shared by the table generators: write the file, or with
--check compare it with what the generator writes (exit 1 when they differ)."""

import argparse
import pathlib
import sys
from typing import Callable


def run(description: str, default_output: pathlib.Path, render: Callable[[], str], summary: str = "") -> int:
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--output", type=pathlib.Path, default=default_output)
    parser.add_argument("--check", action="store_true", help="compare with the file instead of writing it")
    args = parser.parse_args()
    text = render()
    if args.check:
        current = args.output.read_text() if args.output.exists() else ""
        if current != text:
            print("{} is not what the generator writes".format(args.output), file=sys.stderr)
            return 1
        print("{} is up to date".format(args.output))
        return 0
    args.output.write_text(text)
    print("wrote {}{}".format(args.output, summary))
    return 0
