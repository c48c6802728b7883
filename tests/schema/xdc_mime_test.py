"""schema/xdc.mime.xml, installed as share/mime/packages/qorven.xml, is an
entry that update-mime-database takes without a complaint, whose database
names application/x-xdc-data by the glob *.xdc and by the "BAGF" at offset
0; and xdg-mime, where it is installed, tells the type of the fixtures and
of files qorven writes by their name or by their bytes alone, and leaves
other files to other types (xdg-mime asks mimetype, of File::MimeInfo,
outside a desktop).

    python3 xdc_mime_test.py MIME_XML FIXTURES QORVEN WORK
"""
import os
import shutil
import subprocess
import sys

from fixture_bytes import bounded_output, fixture_files, qorven_files

TYPE = "application/x-xdc-data"


def main():
    entry, fixtures, qorven, work = (os.path.abspath(arg) for arg in sys.argv[1:5])
    update = shutil.which("update-mime-database")
    if update is None:
        print("update-mime-database is not installed (Debian: shared-mime-info)")
        sys.exit(77)
    shutil.rmtree(work, ignore_errors=True)
    data = os.path.join(work, "share")
    packages = os.path.join(data, "mime", "packages")
    os.makedirs(packages)
    shutil.copy(entry, os.path.join(packages, "qorven.xml"))
    failures = []

    # Its own complaints go to standard error: an entry it cannot read, a
    # type it does not know of.
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "home"), XDG_DATA_DIRS=data)
    result = subprocess.run([update, os.path.join(data, "mime")], stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, env=env, timeout=120)
    complaint = result.stderr[:1 << 16].decode("utf-8", "replace")
    if result.returncode != 0 or complaint:
        failures.append("update-mime-database: status %d, %r" % (result.returncode, complaint))
    mime = os.path.join(data, "mime")
    with open(os.path.join(mime, "globs2"), encoding="utf-8") as globs:
        if "50:%s:*.xdc\n" % TYPE not in globs.read():
            failures.append("globs2 has no *.xdc for %s" % TYPE)
    with open(os.path.join(mime, "magic"), "rb") as magic:
        text = magic.read()
        # A section [priority:type], then a match of offset 0 (">0="), its
        # length as two bytes, big-endian, and the value.
        if b"[50:%s]\n>0=\x00\x04BAGF" % TYPE.encode() not in text:
            failures.append("magic has no \"BAGF\" at offset 0 for %s" % TYPE)
    if not os.path.exists(os.path.join(mime, "application", "x-xdc-data.xml")):
        failures.append("no application/x-xdc-data.xml in the database")

    # Outside a desktop xdg-mime asks File::MimeInfo's mimetype, which reads
    # the database; without it, file(1), which does not.
    xdg_mime = shutil.which("xdg-mime")
    if xdg_mime is None or shutil.which("mimetype") is None:
        print("xdg-mime or mimetype is not installed (Debian: xdg-utils, libfile-mimeinfo-perl): "
              "the database alone is checked")
    else:
        files = os.path.join(work, "files")
        os.makedirs(files)
        cases = []  # (file name, bytes, type expected or None for any other)
        for name, data_bytes in fixture_files(fixtures) + qorven_files(qorven, os.path.join(work, "qorven")):
            stem = name.replace(" ", "_").replace(".", "_")
            cases.append((stem + ".xdc", data_bytes, TYPE))
            cases.append((stem + ".unnamed", data_bytes, TYPE))
        cases += [
            ("text.xdc", b"a text that is no XDC data\n", TYPE),
            ("text.unnamed", b"a text that is no XDC data\n", None),
            ("late_signature.unnamed", b"\0BAGF" + bytes(40), None),
            ("other_signature.unnamed", b"BAGX" + bytes(28), None),
        ]
        for name, data_bytes, _ in cases:
            with open(os.path.join(files, name), "wb") as out:
                out.write(data_bytes)

        def query(name, data_dirs):
            # The scratch database alone, where the user's own cannot reach.
            env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "home"), XDG_DATA_DIRS=data_dirs)
            env.pop("XDG_CURRENT_DESKTOP", None)
            env.pop("KDE_FULL_SESSION", None)
            with subprocess.Popen([xdg_mime, "query", "filetype", os.path.join(files, name)],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, env=env) as process:
                output = process.stdout.read(1 << 16)
                process.stdout.close()
                process.wait(timeout=60)
            return output.decode("utf-8", "replace").strip()

        for name, _, expected in cases:
            seen = query(name, data + ":/usr/share")
            if expected is not None and seen != expected:
                failures.append("xdg-mime says %s is %r, expected %s" % (name, seen, expected))
            if expected is None and seen == TYPE:
                failures.append("xdg-mime says %s, no XDC data, is %s" % (name, TYPE))
        # Without the entry the same query knows no such type: the answers
        # above came from it.
        if query("app_layout.unnamed", "/usr/share") == TYPE:
            failures.append("xdg-mime knows %s without the entry" % TYPE)
        print("%d files typed by xdg-mime" % len(cases))

    for failure in failures[:40]:
        print("FAIL " + failure)
    print("%d failures" % len(failures))
    sys.exit(1 if failures else 0)


main()
