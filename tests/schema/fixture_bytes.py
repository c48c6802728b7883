"""The bytes of the fixtures and of files qorven writes, for the tests of
the type's descriptions."""
import os
import re
import subprocess


def layout_bytes(path):
    """The bytes a fixtures/*.layout file describes, one field a line, read
    as the C++ suite reads them (tests/test_support.cc)."""
    data = bytearray()
    with open(path, encoding="utf-8") as layout:
        for line in layout:
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            kind = words[0]
            if kind == "u32":
                data += int(words[1]).to_bytes(4, "little")
            elif kind == "u8":
                data.append(int(words[1]))
            elif kind == "zero":
                data += bytes(int(words[1]))
            elif kind == "text":
                quoted = re.search(r'"((?:[^"\\]|\\.)*)"', line).group(1)
                data += quoted.encode("latin-1").decode("unicode_escape").encode("latin-1")
            else:
                raise ValueError("%s: unknown field kind %s" % (path, kind))
    return bytes(data)


def fixture_files(fixtures):
    """(name, bytes) of every fixture."""
    return [(name, layout_bytes(os.path.join(fixtures, name)))
            for name in sorted(os.listdir(fixtures)) if name.endswith(".layout")]


# Commands of each mode, with one, two and three bags.
QORVEN_COMMANDS = [
    ["-n"],
    ["-b"],
    ["-u"],
    ["-p", "-n"],
    ["-f", "apis.txt"],
    ["-d", "apis.txt"],
    ["-a", "App", "-n"],
    ["-a", "App", "-b", "-p"],
    ["-a", "App", "-d", "-u", "apis.txt"],
]


def qorven_files(qorven, work):
    """(command, bytes) of each of QORVEN_COMMANDS, written in `work`."""
    os.makedirs(work, exist_ok=True)
    with open(os.path.join(work, "apis.txt"), "wb") as apis:
        apis.write(b"FooApi\nBarApi\n")
    files = []
    for i, options in enumerate(QORVEN_COMMANDS):
        out = "out%d.xdc" % i
        subprocess.run([qorven] + options + [out], cwd=work, check=True, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(os.path.join(work, out), "rb") as written:
            files.append(("qorven " + " ".join(options), written.read()))
    return files


def bounded_output(command, limit=1 << 16, timeout=60):
    """The first `limit` bytes `command` prints on standard output, and its
    status; what it prints past them is not kept."""
    with subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL) as process:
        output = process.stdout.read(limit)
        process.stdout.close()
        return output, process.wait(timeout=timeout)
