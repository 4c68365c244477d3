#!/usr/bin/env python3
"""Compares VCD traces of the simulated bench by their sequences of line values.

A trace records each change of the lines with its time. Two runs that put the
same pin images on the lines in the same order, and got the same answers from
the chip, have the same sequence of changes whatever their timing: this tool
drops the times, keeps the changes in order (the changes of one instant as
one step, by signal name) and compares the sequences.

    scripts/vcd-values.py A.vcd B.vcd        same sequence? first difference
    scripts/vcd-values.py --dump A.vcd       the sequence, one step a line

Exit status: 0 when the sequences are equal, 1 when they differ, 2 on bad use.
"""
import sys


def steps(path):
    """The value changes of a VCD file, one tuple of (signal, value) per instant."""
    names = {}
    out = []
    current = []
    in_header = True
    with open(path, encoding="ascii", errors="replace") as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            if in_header:
                if line.startswith("$var"):
                    parts = line.split()
                    # $var wire 1 <code> <name> $end
                    names[parts[3]] = parts[4]
                elif line.startswith("$enddefinitions"):
                    in_header = False
                continue
            if line.startswith("#"):
                if current:
                    out.append(tuple(sorted(current)))
                current = []
            elif line.startswith("$"):
                continue  # $dumpvars / $end around the initial values
            elif line[0] in "01xzXZ":
                current.append((names.get(line[1:], line[1:]), line[0]))
            elif line[0] in "bB":
                value, code = line[1:].split()
                current.append((names.get(code, code), value))
    if current:
        out.append(tuple(sorted(current)))
    return out


def main(argv):
    if len(argv) == 3 and argv[1] == "--dump":
        for s in steps(argv[2]):
            print(" ".join(f"{n}={v}" for n, v in s))
        return 0
    if len(argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    a, b = steps(argv[1]), steps(argv[2])
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            print(f"differ at step {i} of {len(a)} / {len(b)}:\n  {argv[1]}: {x}\n  {argv[2]}: {y}")
            return 1
    if len(a) != len(b):
        print(f"one is a prefix of the other: {len(a)} / {len(b)} steps")
        return 1
    print(f"same sequence of line values: {len(a)} steps")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
