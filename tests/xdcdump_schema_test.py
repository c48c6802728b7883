"""Every document xdcdump --json prints, for valid, broken, cut and random
files and for files that are not there, is one JSON value that the schema
accepts, and names the file by the bytes of its name.

    python3 xdcdump_schema_test.py XDCDUMP SCHEMA FIXTURES
"""
import json
import os
import random
import subprocess
import sys
import tempfile

# The one reader of the fixtures' layouts, shared with the tests of the
# type's descriptions.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "schema"))
from fixture_bytes import layout_bytes  # noqa: E402

try:
    import jsonschema
except ImportError:
    print("jsonschema is not installed (Debian: python3-jsonschema)")
    sys.exit(77)


def main():
    xdcdump, schema_path, fixtures = sys.argv[1:4]
    with open(schema_path, encoding="utf-8") as schema_file:
        schema = json.load(schema_file)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)

    files = {}
    for name in sorted(os.listdir(fixtures)):
        if name.endswith(".layout"):
            whole = layout_bytes(os.path.join(fixtures, name))
            files[name] = whole
            files[name + " cut in half"] = whole[: len(whole) // 2]
            files[name + " cut to 3 bytes"] = whole[:3]
            broken = bytearray(whole)
            broken[len(broken) // 3] ^= 0x5A
            files[name + " with a flipped byte"] = bytes(broken)
    files["empty"] = b""
    generator = random.Random(20261222)
    for i in range(200):
        files["random %d" % i] = bytes(generator.randrange(256) for _ in range(generator.randrange(400)))
    many = bytearray(layout_bytes(os.path.join(fixtures, "funnel.layout")))
    many[8:12] = (500).to_bytes(4, "little")
    files["many problems"] = bytes(many) + bytes(range(256)) * 60

    # None: a file that is not there. A name of bytes that are no UTF-8.
    files["missing"] = None
    files["missing, its name no UTF-8"] = None

    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        for label, data in files.items():
            path = os.path.join(scratch, "file.xdc")
            if data is None:
                path = os.path.join(scratch, "absent-\udce9.xdc" if "UTF-8" in label else "absent")
            else:
                with open(path, "wb") as out:
                    out.write(data)
            run = subprocess.run([xdcdump, "--json", path], capture_output=True, check=False)
            try:
                document = json.loads(run.stdout)
                validator.validate(document)
                if run.returncode != (0 if document["valid"] else 1) or run.stderr:
                    raise ValueError("status %d, stderr %r" % (run.returncode, run.stderr))
                if (document["error"] is not None) != (data is None) or document["file"] != path:
                    raise ValueError("error %r for file %r" % (document["error"], document["file"]))
            except (ValueError, jsonschema.ValidationError) as error:
                failures += 1
                print("%s: %s" % (label, str(error).splitlines()[0]))
    print("%d passed, %d failed" % (len(files) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
