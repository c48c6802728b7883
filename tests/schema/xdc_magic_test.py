"""schema/xdc.magic names XDC data and its bag count for file(1): the
fixtures, files qorven writes and headers of every shape, alone and ahead of
the system's magic, as /etc/magic stands ahead of it.

    python3 xdc_magic_test.py MAGIC FIXTURES QORVEN WORK
"""
import os
import shutil
import sys

from fixture_bytes import bounded_output, fixture_files, qorven_files


def header(version, bags):
    return b"BAGF" + version.to_bytes(4, "little") + bags.to_bytes(4, "little") + bytes(20)


def named(bags):
    return "XDC data, 1 bag" if bags == 1 else "XDC data, %d bags" % bags


def main():
    magic, fixtures, qorven, work = (os.path.abspath(arg) for arg in sys.argv[1:5])
    if shutil.which("file") is None:
        print("file is not installed (Debian: file)")
        sys.exit(77)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)

    cases = []  # (label, bytes, what file must say, whether it is XDC data)
    for name, data in fixture_files(fixtures) + qorven_files(qorven, os.path.join(work, "qorven")):
        cases.append((name, data, named(int.from_bytes(data[8:12], "little")), True))
    cases += [
        ("a header of no bags", header(2, 0), "XDC data, 0 bags", True),
        ("a header of one bag", header(2, 1), "XDC data, 1 bag", True),
        ("a header of 2^32-1 bags", header(2, 0xFFFFFFFF), "XDC data, 4294967295 bags", True),
        ("another version", header(3, 2), "XDC data, version 3, 2 bags", True),
        ("version 0", header(0, 1), "XDC data, version 0, 1 bag", True),
        ("the signature alone", b"BAGF", "XDC data, header cut short", True),
        ("a header cut to 31 bytes", header(2, 1)[:31], "XDC data, header cut short", True),
        ("another signature", b"BAGX" + header(2, 1)[4:], None, False),
        ("the signature past offset 0", b"\0" + header(2, 1), None, False),
    ]

    failures = 0
    path = os.path.join(work, "file")
    for label, data, expected, xdc in cases:
        with open(path, "wb") as out:
            out.write(data)
        # Alone, then ahead of the system's magic.
        for magic_path in (magic, magic + ":/usr/share/misc/magic"):
            seen = {}
            for option in ("--brief", "--mime-type", "--extension"):
                output, _ = bounded_output(["file", "--brief", option, "-m", magic_path, path])
                seen[option] = output.decode("utf-8", "replace").strip()
            want = {"--brief": expected, "--mime-type": "application/x-xdc-data", "--extension": "xdc"}
            for option, text in want.items():
                if xdc and seen[option] != text:
                    print("FAIL %s, -m %s: file %s says %r, expected %r"
                          % (label, magic_path, option, seen[option], text))
                    failures += 1
                if not xdc and ("XDC" in seen[option] or "xdc" in seen[option]):
                    print("FAIL %s, -m %s: file %s says %r of a file that is no XDC data"
                          % (label, magic_path, option, seen[option]))
                    failures += 1
    print("%d files named, %d failures" % (len(cases), failures))
    sys.exit(1 if failures else 0)


main()
