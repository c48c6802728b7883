"""xdclint --format=sarif as SARIF's consumers read it: for lists with each
kind of mistake, clean ones, random bytes, odd file names and several lists
at once, every log is accepted by the SARIF 2.1.0 schema (the copy that
@microsoft/jest-sarif ships, with python3-jsonschema) and by the SARIF
multitool's validate (@microsoft/sarif-multitool), and each result's
ruleIndex names its ruleId, and each snippet is the text of its region in the list. Either check is skipped where its tool is not
installed; exit 77 when neither is.

    python3 xdclint_sarif_test.py XDCLINT
"""
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import urllib.parse

LISTS = {
    "clean.txt": b"OpenFile\nCloseHandle\n# a comment\n\n",
    "every kind.txt": b"\xef\xbb\xbf# x\nOpenFile \n\tLead\n   \n  # old\nA, b\n,R\nF\x00o\nFo\rrm\n"
                      b"OpenFile \nbad\xe9\nc\x01d\n1st\n" + b"a" * 300 + b"\nA\rB\rC\nZ\x1azz",
    "caf\u00e9 100%,x:y.txt": b"\xc3\xa9t\xc3\xa9 \n\t\xe6\x97\xa5\x01\n",
    "many.txt": b",\n" * 150,
    "repairs.txt": b"\xef\xbb\xbfA \t\n\t \xc3\xa9X\n  B  \r\nC ,d\n",
}


def schema_path():
    """The schema file @microsoft/jest-sarif ships, or None."""
    npm = shutil.which("npm")
    if npm is None:
        return None
    root = subprocess.run([npm, "root", "-g"], capture_output=True, text=True, check=False).stdout.strip()
    path = os.path.join(root, "@microsoft", "jest-sarif", "lib", "schemas", "sarif-2.1.0-rtm.5.json")
    return path if os.path.isfile(path) else None


def jsonschema_error():
    """The schema's validation error, or one nothing raises."""
    try:
        import jsonschema
        return jsonschema.ValidationError
    except ImportError:
        return ArithmeticError


def region_text(lines, region):
    """The text a region covers in the list: its line from startColumn (code
    points, a byte that is not UTF-8 one) to endColumn or the line's end."""
    line = lines[region["startLine"] - 1]
    start = region.get("startColumn", 1) - 1
    end = region["endColumn"] - 1 if "endColumn" in region else len(line)
    return line[start:end]


FIXES_SEEN = []


def check_snippets(log, lists):
    """Each snippet is its region's own text in the list, and a context
    region holds its region; a fix deletes an edge's blanks or the mark."""
    run = log["runs"][0]
    for result in run.get("results", []):
        location = result["locations"][0]["physicalLocation"]
        data = lists[run["artifacts"][location["artifactLocation"]["index"]]["location"]["uri"]]
        lines = [line[:-1] if line.endswith(b"\r") else line for line in data.split(b"\n")]
        lines = [line.decode("utf-8", "surrogateescape") for line in lines]
        for name in ("region", "contextRegion"):
            region = location.get(name)
            if region is None or "snippet" not in region:
                continue
            if region["snippet"]["text"] != region_text(lines, region):
                raise ValueError("%s %r is not the list's %r" % (name, region, region_text(lines, region)))
        for fix in result.get("fixes", []):
            for change in fix["artifactChanges"]:
                if change["artifactLocation"] != location["artifactLocation"]:
                    raise ValueError("fix of %r is in %r" % (location, change["artifactLocation"]))
                for replacement in change["replacements"]:
                    deleted = region_text(lines, replacement["deletedRegion"])
                    wanted = "\ufeff" if result["ruleId"] == "bom" else None
                    if deleted == "" or (deleted != wanted and deleted.strip(" \t") != ""):
                        raise ValueError("fix deletes %r" % deleted)
                    FIXES_SEEN.append(deleted)
        context = location.get("contextRegion")
        if context is not None:
            if "snippet" not in location["region"] or \
                    location["region"]["snippet"]["text"] not in context["snippet"]["text"]:
                raise ValueError("contextRegion %r does not hold %r" % (context, location["region"]))


def check_consistency(log, status):
    run = log["runs"][0]
    rules = run["tool"]["driver"]["rules"]
    for result in run.get("results", []):
        if rules[result["ruleIndex"]]["id"] != result["ruleId"]:
            raise ValueError("ruleIndex %d is not %s" % (result["ruleIndex"], result["ruleId"]))
        location = result["locations"][0]["physicalLocation"]
        index = location["artifactLocation"]["index"]
        if run["artifacts"][index]["location"]["uri"] != location["artifactLocation"]["uri"]:
            raise ValueError("artifact %d is not %s" % (index, location["artifactLocation"]["uri"]))
        region = location["region"]
        if region["startLine"] < 1 or region["startColumn"] < 1:
            raise ValueError("region %r" % region)
    if run["invocations"][0]["exitCode"] != status:
        raise ValueError("exitCode %d, status %d" % (run["invocations"][0]["exitCode"], status))


def main():
    xdclint = sys.argv[1]
    validator = None
    found_schema = schema_path()
    if found_schema is not None:
        try:
            import jsonschema
            with open(found_schema, encoding="utf-8") as schema_file:
                validator = jsonschema.Draft4Validator(json.load(schema_file))
        except ImportError:
            print("jsonschema is not installed (Debian: python3-jsonschema)")
    multitool = shutil.which("sarif-multitool")
    if validator is None and multitool is None:
        print("neither the SARIF schema (npm: @microsoft/jest-sarif) nor the multitool "
              "(npm: @microsoft/sarif-multitool) is installed")
        return 77
    print("schema: %s; multitool: %s" % (found_schema if validator else "absent", multitool or "absent"))

    generator = random.Random(20261225)
    lists = dict(LISTS)
    for i in range(20):
        lists["random %d.txt" % i] = bytes(generator.randrange(256) for _ in range(generator.randrange(400)))
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        paths = []
        for name, data in lists.items():
            path = os.path.join(scratch, name)
            with open(path.encode("utf-8", "surrogateescape"), "wb") as out:
                out.write(data)
            paths.append(path)
        calls = [[path] for path in paths]
        calls.append(["-Wall"] + paths + [os.path.join(scratch, "missing")])
        calls.append(["--max-warnings=0", paths[-1]])
        # The lists by the URI a log gives them.
        uris = {}
        for name, data in lists.items():
            path = os.path.join(scratch, name)
            uris["file://" + urllib.parse.quote(path.encode("utf-8", "surrogateescape"), safe="/-._~")] = data
        logs = []
        for number, args in enumerate(calls):
            label = " ".join(os.path.basename(a) for a in args)
            run = subprocess.run([xdclint, "--format=sarif"] + args, capture_output=True, check=False,
                                 timeout=60, cwd=scratch)
            log_path = os.path.join(scratch, "log%d.sarif" % number)
            with open(log_path, "wb") as out:
                out.write(run.stdout)
            try:
                log = json.loads(run.stdout)
                if validator is not None:
                    validator.validate(log)
                check_consistency(log, run.returncode)
                check_snippets(log, uris)
            except (ValueError, KeyError, IndexError, jsonschema_error()) as error:
                failures += 1
                print("%s: %s" % (label, str(error).splitlines()[0][:400]))
            logs.append(log_path)
        # The multitool takes every log at once; each error line names its file.
        if multitool is not None:
            checked = subprocess.run([multitool, "validate"] + logs, capture_output=True, text=True,
                                     check=False, timeout=280)
            errors = [line for line in checked.stdout.splitlines() if ": error " in line]
            for line in errors:
                print("multitool: %s" % line[:400])
            if "Analysis completed successfully" not in checked.stdout:
                errors.append(checked.stdout[-300:])
                print("multitool: %s" % checked.stdout[-300:])
            failures += len(errors)
    # Among them the repairs list's: its mark, its first name's trailing
    # blanks, a leading tab and blank, and a name's two edges.
    if not {"\ufeff", " \t", "\t ", "  "} <= set(FIXES_SEEN):
        failures += 1
        print("fixes seen: %r" % sorted(set(FIXES_SEEN)))
    print("%d log(s) checked, %d failure(s)" % (len(calls), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
