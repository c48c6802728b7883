// schema/xdc.ksy, compiled by the Kaitai Struct compiler to JavaScript, is a
// second reader of XDC data, written from the format's documentation alone;
// xdcdump is the first. Both read the same files: the fixtures (and each cut
// short and with a byte flipped), a sweep of what qorven writes in every mode
// it accepts, and the reader's fuzz corpus. For each file they must agree:
//
//   - Kaitai parses it (every `valid` check holding) if and only if xdcdump
//     calls it valid: a problem that xdcdump reports is a parse or
//     validation that fails, and a file Kaitai refuses is one where xdcdump
//     reports a problem. KAITAI_BLIND lists the problems Kaitai cannot see.
//   - Where Kaitai refuses a file, it stops in the record where xdcdump's
//     first problem lies. Records are numbered: 0 the file header, i the
//     i-th bag, and n+1 what follows the n-th bag (another bag, or bytes
//     that belong to none). xdcdump reads on past the bags its header
//     counts, Kaitai does not, so xdcdump's "bagCount is C but the file
//     holds B bags" lies in record min(B, C) + 1, where the two counts part.
//   - Every record Kaitai read whole (all of a file it accepts, those before
//     the broken one of a file it refuses) shows the same fields as
//     xdcdump --json: the bag count, each bag's offset, kind, name,
//     description, dataSize, info block (flags and their names), SMP data,
//     application name and API names, byte for byte.
//
//   node xdc_ksy_test.js XDCDUMP QORVEN KSY FIXTURES CORPUS WORK
//
// The compiler (npm: kaitai-struct-compiler), its runtime (kaitai-struct)
// and a YAML reader (js-yaml) are looked for in WORK/node_modules, then
// where npm installs globally; where any is missing the test is skipped
// (status 77) and says why.
"use strict";

const childProcess = require("child_process");
const fs = require("fs");
const path = require("path");

const [xdcdump, qorven, ksyPath, fixtures, corpus, work] = process.argv.slice(2);

// The problems of xdcdump's that Kaitai cannot see, none of which a file
// here can have:
//   - "read error: ...": a read that fails; Kaitai is handed the bytes.
//   - "no XDC data file: the stream is not read past its header": said of
//     a stream that is not a regular file, where xdcdump stops reading;
//     every input here is a regular file.
// Every rule of the file's own bytes is a check of the description.
const KAITAI_BLIND = [/^read error: /, /^no XDC data file: the stream is not read past its header$/];

// Each run's output is bounded; no document here comes near it.
const CAPTURE_LIMIT = 1 << 20;

// Where the packages may be: the build tree's folder, then npm's global one.
function moduleRoots() {
  const roots = [path.join(work, "node_modules")];
  try {
    const global = childProcess.execFileSync("npm", ["root", "-g"], {
      encoding: "utf8",
      stdio: ["ignore", "pipe", "ignore"],
      maxBuffer: CAPTURE_LIMIT,
      timeout: 30000,
    });
    roots.push(global.trim());
  } catch (e) {
    // No npm: only the build tree's folder is looked in.
  }
  return roots;
}

// The path of module `name`, or null.
function findModule(roots, name) {
  try {
    return require.resolve(name, { paths: roots });
  } catch (e) {
    return null;
  }
}

// The bytes a fixtures/*.layout file describes, one field a line, read as
// the C++ suite reads them (tests/test_support.cc).
function layoutBytes(file) {
  const out = [];
  for (const raw of fs.readFileSync(file, "latin1").split("\n")) {
    const line = raw.trim();
    if (line === "" || line.startsWith("#")) continue;
    const kind = line.split(/\s+/)[0];
    if (kind === "u32" || kind === "u8" || kind === "zero") {
      const value = Number(line.split(/\s+/)[1]);
      if (kind === "u32") {
        for (let shift = 0; shift < 32; shift += 8) out.push(Math.floor(value / 2 ** shift) & 0xff);
      } else if (kind === "u8") {
        out.push(value & 0xff);
      } else {
        for (let i = 0; i < value; ++i) out.push(0);
      }
    } else if (kind === "text") {
      let at = line.indexOf('"') + 1;
      while (at < line.length && line[at] !== '"') {
        let c = line[at++];
        if (c !== "\\") {
          out.push(c.charCodeAt(0));
          continue;
        }
        c = line[at++];
        const escapes = { 0: 0, n: 10, r: 13, t: 9 };
        if (c === "x") {
          out.push(parseInt(line.substr(at, 2), 16));
          at += 2;
        } else {
          out.push(c in escapes ? escapes[c] : c.charCodeAt(0));
        }
      }
    } else {
      throw new Error(file + ": unknown field kind " + kind);
    }
  }
  return Buffer.from(out);
}

// A byte string of xdcdump's JSON back to its bytes: UTF-8 as itself, and
// each byte that is no UTF-8 as U+DC00 plus its value.
function jsonBytes(text) {
  const out = [];
  for (const ch of text) {
    const code = ch.codePointAt(0);
    if (code >= 0xdc80 && code <= 0xdcff) {
      out.push(code - 0xdc00);
    } else {
      out.push(...Buffer.from(ch, "utf8"));
    }
  }
  return Buffer.from(out);
}

function run(command, args, cwd) {
  return childProcess.spawnSync(command, args, {
    cwd,
    encoding: "utf8",
    maxBuffer: CAPTURE_LIMIT,
    timeout: 60000,
  });
}

// xdcdump --json of every file, a few runs at a time.
async function dumpAll(files) {
  const documents = new Array(files.length);
  let next = 0;
  const worker = async () => {
    while (next < files.length) {
      const i = next++;
      documents[i] = await new Promise((resolve, reject) => {
        childProcess.execFile(xdcdump, ["--json", files[i]], { maxBuffer: CAPTURE_LIMIT, timeout: 60000 },
          (error, stdout) => {
            // xdcdump ends with status 1 for a file with problems.
            if (error && error.code !== 1) reject(error);
            else resolve(JSON.parse(stdout));
          });
      });
    }
  };
  await Promise.all(Array.from({ length: 8 }, worker));
  return documents;
}

const KIND_NAMES = { 1: "SMP", 2: "module info", 4: "application" };
const FLAG_NAMES = [
  ["isMtSafe", "MT safe"],
  ["isPreemptible", "preemptible"],
  ["isFunnelListed", "funnel listed"],
  ["isMtUnsafe", "MT unsafe"],
];

// What Kaitai read of one bag, in the terms of xdcdump --json.
function kaitaiBag(bag, index, offset) {
  const seen = {
    index,
    offset,
    kind: bag.kind,
    kindName: KIND_NAMES[bag.kind],
    name: Buffer.from(bag.name.text, "latin1"),
    description: Buffer.from(bag.description.text, "latin1"),
    dataSize: bag.dataSize,
    info: null,
    smp: null,
    applicationName: null,
    apis: [],
  };
  const data = bag.data;
  if (data.info !== undefined) {
    const info = data.info;
    seen.info = {
      flags: info.flags,
      flagNames: FLAG_NAMES.filter(([key]) => info[key]).map(([, name]) => name),
      entryCount: info.entryCount,
      payloadLength: info.payloadLength,
    };
  }
  if (data.smp !== undefined) {
    seen.smp = {
      allApisUnfunnelled: data.smp.allApisUnfunnelled,
      entryCount: data.smp.entryCount,
      payloadLength: data.smp.payloadLength,
    };
  }
  if (bag.kind === 4) seen.applicationName = Buffer.from(data.name);
  if (data.apiList) seen.apis = data.apiList.names.names.map((name) => Buffer.from(name));
  return seen;
}

// xdcdump's bag in the same terms: texts as bytes, and `apis` null (no name
// seen) as an empty list.
function dumpedBag(bag) {
  return {
    index: bag.index,
    offset: bag.offset,
    kind: bag.kind,
    kindName: bag.kindName,
    name: jsonBytes(bag.name),
    description: jsonBytes(bag.description),
    dataSize: bag.dataSize,
    info: bag.info,
    smp: bag.smp,
    applicationName: bag.applicationName === null ? null : jsonBytes(bag.applicationName),
    apis: (bag.apis || []).map(jsonBytes),
  };
}

function same(a, b) {
  if (Buffer.isBuffer(a) || Buffer.isBuffer(b)) {
    return Buffer.isBuffer(a) && Buffer.isBuffer(b) && a.equals(b);
  }
  if (a === null || b === null || typeof a !== "object" || typeof b !== "object") return a === b;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((key) => key in b && same(a[key], b[key]));
}

function show(value) {
  return JSON.stringify(value, (key, v) =>
    v && v.type === "Buffer" && Array.isArray(v.data) ? Buffer.from(v.data).toString("latin1") : v,
  );
}

// Kaitai's reading of `bytes`: the root it built, whether every check held,
// the record it stopped in and why.
function kaitaiRead(Xdc, KaitaiStream, bytes) {
  const buffer = new ArrayBuffer(bytes.length);
  new Uint8Array(buffer).set(bytes);
  const root = new Xdc(new KaitaiStream(buffer));
  try {
    root._read();
    return { root, ok: true };
  } catch (error) {
    let record = 0;
    if (root._debug.trailing !== undefined) {
      record = root.header.bagCount + 1;
    } else if (root._debug.bags !== undefined) {
      record = root.bags.length;
    }
    return { root, ok: false, record, why: error.name + ": " + error.message };
  }
}

// The record a problem xdcdump reports lies in, by its offset.
function problemRecord(document, problem) {
  const counted = /^bagCount is (\d+) but the file holds (\d+) bags?$/.exec(problem.message);
  if (counted) return Math.min(Number(counted[1]), Number(counted[2])) + 1;
  if (problem.offset < 32) return 0;
  const bags = document.bags;
  let record = bags.filter((bag) => bag.offset <= problem.offset).length;
  const last = bags[bags.length - 1];
  if (last === undefined || problem.offset >= last.offset + 80 + last.dataSize) record += 1;
  return record;
}

// The files to read: label and bytes.
function inputs() {
  const files = [];
  for (const name of fs.readdirSync(fixtures).sort()) {
    if (!name.endsWith(".layout")) continue;
    const whole = layoutBytes(path.join(fixtures, name));
    files.push([name, whole]);
    files.push([name + " cut in half", whole.subarray(0, whole.length >> 1)]);
    files.push([name + " without its last byte", whole.subarray(0, whole.length - 1)]);
    files.push([name + " and one more byte", Buffer.concat([whole, Buffer.from([0])])]);
    for (const at of [8, 40, 100, whole.length - 2]) {
      if (at >= whole.length) continue;
      const flipped = Buffer.from(whole);
      flipped[at] ^= 0x01;
      files.push([name + " with byte " + at + " flipped", flipped]);
    }
  }
  // One file of all three bags, each of its bytes changed in a low, a
  // middle and a high bit: every field of every kind of record broken.
  const three = layoutBytes(path.join(fixtures, "smp_list_mt_unsafe_app.layout"));
  for (let at = 0; at < three.length; ++at) {
    for (const bit of [0x01, 0x10, 0x80]) {
      const changed = Buffer.from(three);
      changed[at] ^= bit;
      files.push(["smp_list_mt_unsafe_app.layout with byte " + at + " ^ " + bit, changed]);
    }
  }
  for (const [label, bytes] of qorvenSweep()) files.push([label, bytes]);
  for (const name of fs.readdirSync(corpus).sort()) {
    files.push(["fuzz/corpus/xdc_reader/" + name, fs.readFileSync(path.join(corpus, name))]);
  }
  return files;
}

// What qorven writes in each mode, with each combination of -u, -p and -a
// that it accepts, from lists empty, of one name and of many.
function qorvenSweep() {
  const dir = path.join(work, "sweep");
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  const lists = {
    "empty list": "",
    "one name": "FooApi\n",
    "many names":
      "# a comment\nFooApi\r\nBarApi,note\n,\n\nBaz Api\t\n\xc3\x89t\xc3\xa9\n" + "L".repeat(300) + "\nLast",
  };
  for (const [label, text] of Object.entries(lists)) {
    fs.writeFileSync(path.join(dir, label + ".txt"), Buffer.from(text, "latin1"));
  }
  const applications = ["App", "\u00c9diteur \u7de8\u96c6 \ud834\udd1e", "A".repeat(400)];
  const modes = [[], ["-n"], ["-f"], ["-b"], ["-d"], ["-u"]];
  const modifiers = ["-u", "-p", "-a"];
  const written = [];
  const modesWritten = new Set();
  let count = 0;
  for (const mode of modes) {
    const listed = mode[0] === "-f" || mode[0] === "-d";
    for (let set = 0; set < 1 << modifiers.length; ++set) {
      for (const list of listed ? Object.keys(lists) : [null]) {
        const args = [...mode];
        modifiers.forEach((option, bit) => {
          if (set & (1 << bit)) {
            args.push(option);
            if (option === "-a") args.push(applications[count % applications.length]);
          }
        });
        if (list !== null) args.push(list + ".txt");
        const output = "out" + count++ + ".xdc";
        args.push(output);
        const result = run(qorven, args, dir);
        if (result.error) throw result.error;
        if (result.status !== 0) continue;
        modesWritten.add(mode.join(""));
        written.push(["qorven " + args.join(" "), fs.readFileSync(path.join(dir, output))]);
      }
    }
  }
  for (const mode of modes.slice(1)) {
    if (!modesWritten.has(mode[0])) throw new Error("qorven wrote no file in mode " + mode[0]);
  }
  return written;
}

async function main() {
  const roots = moduleRoots();
  const wanted = ["kaitai-struct-compiler", "kaitai-struct/KaitaiStream", "js-yaml"];
  const found = wanted.map((name) => findModule(roots, name));
  const missing = wanted.filter((name, i) => found[i] === null).map((name) => name.split("/")[0]);
  if (missing.length > 0) {
    console.log("not installed (npm): " + missing.join(", "));
    process.exit(77);
  }
  const [compiler, KaitaiStream, yaml] = found.map((resolved) => require(resolved));

  // Debug mode keeps where each record starts and leaves the reading to
  // _read, so a failed parse still shows how far it came. The parser finds
  // the runtime where it was found here.
  const ksy = yaml.load(fs.readFileSync(ksyPath, "utf8"));
  const compiled = await compiler.compile("javascript", ksy, null, true);
  const runtime = "require('kaitai-struct/KaitaiStream')";
  if (!compiled["Xdc.js"].includes(runtime)) throw new Error("the parser does not load " + runtime);
  fs.mkdirSync(work, { recursive: true });
  const modulePath = path.join(work, "Xdc.js");
  fs.writeFileSync(modulePath, compiled["Xdc.js"].split(runtime).join("require(" + JSON.stringify(found[1]) + ")"));
  const Xdc = require(modulePath).Xdc;

  const files = inputs();
  const scratch = path.join(work, "files");
  fs.rmSync(scratch, { recursive: true, force: true });
  fs.mkdirSync(scratch);
  const paths = files.map(([, bytes], i) => {
    const file = path.join(scratch, i + ".xdc");
    fs.writeFileSync(file, bytes);
    return file;
  });
  const documents = await dumpAll(paths);
  let failures = 0;
  const tally = { accepted: 0, refused: 0 };
  const fail = (label, text) => {
    ++failures;
    if (failures <= 40) console.log("FAIL " + label + ": " + text);
  };
  for (const [i, [label, bytes]] of files.entries()) {
    const document = documents[i];
    const seen = kaitaiRead(Xdc, KaitaiStream, bytes);
    const problems = document.problems.filter((p) => !KAITAI_BLIND.some((blind) => blind.test(p.message)));
    if (problems.length !== document.problems.length) {
      fail(label, "xdcdump reports a problem Kaitai cannot see: " + show(document.problems));
      continue;
    }
    if (seen.ok !== document.valid) {
      fail(label, seen.ok ? "Kaitai accepts what xdcdump refuses: " + show(document.problems)
                          : "Kaitai refuses (" + seen.why + ") what xdcdump calls valid");
      continue;
    }
    let whole = document.bags.length;
    if (!seen.ok) {
      ++tally.refused;
      const first = Math.min(...problems.map((p) => problemRecord(document, p)));
      if (seen.record !== first) {
        fail(label, "Kaitai stops in record " + seen.record + " (" + seen.why + "), xdcdump's first problem is in record " +
          first + ": " + show(document.problems.slice(0, 3)));
        continue;
      }
      whole = seen.record - 1;
    } else {
      ++tally.accepted;
      if (seen.root.bags.length !== document.bags.length) {
        fail(label, "Kaitai reads " + seen.root.bags.length + " bags, xdcdump " + document.bags.length);
        continue;
      }
    }
    if (whole >= 0 && seen.root.header.bagCount !== document.bagCount) {
      fail(label, "bagCount " + seen.root.header.bagCount + " against xdcdump's " + document.bagCount);
    }
    for (let i = 0; i < whole; ++i) {
      const kaitai = kaitaiBag(seen.root.bags[i], i + 1, seen.root._debug.bags.arr[i].start);
      const dumped = dumpedBag(document.bags[i]);
      if (!same(kaitai, dumped)) fail(label, "bag " + (i + 1) + ": Kaitai " + show(kaitai) + ", xdcdump " + show(dumped));
    }
  }
  const written = files.filter(([label]) => label.startsWith("qorven ")).length;
  console.log(files.length + " files (" + written + " written by qorven): " + tally.accepted +
    " valid to both, " + tally.refused + " refused by both where they agree");
  if (failures > 0) {
    console.log(failures + " disagreements");
    process.exit(1);
  }
}

main().catch((error) => {
  console.log(error.stack || String(error));
  process.exit(1);
});
