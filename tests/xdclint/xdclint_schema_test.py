"""Every document xdclint --json prints, for lists with each kind of mistake,
clean ones, random bytes, an unreadable path and several lists at once, is
one JSON value that the schema accepts, and its status is the exit status;
also with byte columns, for an endless device read up to the limit, and
under --fix.

    python3 xdclint_schema_test.py XDCLINT SCHEMA
"""
import json
import os
import random
import subprocess
import sys
import tempfile

try:
    import jsonschema
except ImportError:
    print("jsonschema is not installed (Debian: python3-jsonschema)")
    sys.exit(77)

LISTS = {
    "clean": b"OpenFile\nCloseHandle\n# a comment\n\n",
    "empty": b"",
    "every kind": b"\xef\xbb\xbf# x\nOpenFile \n\tLead\n   \n  # old\nA, b\n,R\nF\x00o\nFo\rrm\n"
                  b"OpenFile \nbad\xe9\nc\x01d\n1st\n" + b"a" * 300 + b"\nA\rB\rC\nZ\x1azz",
    "many warnings": b",\n" * 500,
    "carriage returns alone": b"A\rB\rC\r",
}


def main():
    xdclint, schema_path = sys.argv[1:3]
    with open(schema_path, encoding="utf-8") as schema_file:
        schema = json.load(schema_file)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    generator = random.Random(20261225)
    for i in range(100):
        LISTS["random %d" % i] = bytes(generator.randrange(256) for _ in range(generator.randrange(600)))

    failures = 0
    runs = 0
    with tempfile.TemporaryDirectory() as scratch:
        paths = {}
        for label, data in LISTS.items():
            path = os.path.join(scratch, "list%d.txt" % len(paths))
            with open(path, "wb") as out:
                out.write(data)
            paths[label] = path
        calls = [(label, ["--json", "-Wall", path]) for label, path in paths.items()]
        calls.append(("several lists, one missing",
                      ["--json", paths["clean"], os.path.join(scratch, "missing"), paths["every kind"]]))
        calls.append(("all warnings shown", ["--json", "--max-warnings=0", paths["many warnings"]]))
        calls.append(("byte columns", ["--json", "--column-unit=byte", paths["every kind"]]))
        if os.path.exists("/dev/zero"):
            calls.append(("an endless device", ["--json", "--max-warnings=5", "/dev/zero"]))
        # Last, since they write the lists again.
        calls.append(("lists fixed", ["--json", "--fix"] + [path for label, path in paths.items()
                                                            if not label.startswith("random")]))
        calls.append(("random lists fixed", ["--json", "--fix", "-Wall"] +
                      [path for label, path in paths.items() if label.startswith("random")]))
        if os.path.exists("/dev/null"):
            calls.append(("a list that cannot be fixed", ["--json", "--fix", "/dev/null"]))
        for label, args in calls:
            runs += 1
            run = subprocess.run([xdclint] + args, capture_output=True, check=False, timeout=60)
            try:
                document = json.loads(run.stdout)
                validator.validate(document)
                if run.returncode != document["status"] or run.stderr:
                    raise ValueError("status %d, stderr %r" % (run.returncode, run.stderr))
            except (ValueError, jsonschema.ValidationError) as error:
                failures += 1
                print("%s: %s" % (label, str(error).splitlines()[0]))
    print("%d passed, %d failed" % (runs - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
