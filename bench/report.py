"""Turns the raw results of bench/run into bench/RESULTS.md."""
import json
import os
import platform
import subprocess
import sys

results, small_rss, data_dir, out_dir = sys.argv[1:5]


def runs_of(path):
    with open(path) as f:
        return {r["command"]: r for r in json.load(f)["results"]}


def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as f:
        mem_kib = int(f.readline().split()[1])
    cores = os.cpu_count()
    return (f"{model}, {cores} cores, {mem_kib // 1024 // 1024} GiB, Linux {platform.release()}; "
            f"lists on {fs_type(data_dir)}, outputs on {fs_type(out_dir)}")


def fs_type(path):
    lines = subprocess.run(["df", "-T", path], capture_output=True, text=True).stdout.split("\n")
    return lines[1].split()[1]


print("# Benchmark results\n")
print(f"Machine: {machine()}.\n")
print("Made by `bench/run`. Each time is the median of the runs, with their mean and standard")
print("deviation; user and system are the mean CPU times of a run. The ratios are of medians, to")
print("`dd bs=128K` and to `cat list > out` in the same run, since a shared machine now and then")
print("stalls a run. Every run starts with no output file. Peak RSS is `/usr/bin/time -f %M` of one")
print("run. Where the list and the output share a file system, GNU cat copies with copy_file_range,")
print("inside the kernel; dd with bs=128K moves the same bytes through user space with read and")
print("write, which is the least any tool that changes the bytes must do.\n")
print("| list | command | median (s) | mean (s) | ± (s) | user (s) | system (s) | ratio to dd "
      "| ratio to cat | peak RSS (KiB) |")
print("|---|---|---|---|---|---|---|---|---|---|")
order = ["cat", "dd bs=128K", "qorven -f", "qorven -d"]
names = sorted(n[:-5] for n in os.listdir(results)
               if n.endswith(".json") and n not in ("small.json", "micro.json")
               and not n.startswith("lint-"))
names.sort(key=lambda n: ({"1k": 0, "16m": 1, "1g": 2}[n.split("-")[1]], n))
for name in names:
    runs = runs_of(os.path.join(results, name + ".json"))
    with open(os.path.join(results, name + ".rss")) as f:
        rss = [line.strip() for line in f]
    cat = runs["cat"]["median"]
    dd = runs["dd bs=128K"]["median"]
    for i, command in enumerate(order):
        r = runs[command]
        print(f"| {name} | {command} | {r['median']:.3f} | {r['mean']:.3f} | {r['stddev']:.3f} "
              f"| {r['user']:.3f} | {r['system']:.3f} | {r['median'] / dd:.2f} "
              f"| {r['median'] / cat:.2f} | {rss[i]} |")

lint_names = sorted((n[:-5] for n in os.listdir(results) if n.startswith("lint-") and n.endswith(".json")),
                    key=lambda n: {"16m": 0, "1g": 1}.get(n.split("-")[-1], 2))
if lint_names:
    print("\nxdclint checking the LF lists, all of whose names are distinct (so the duplicate check")
    print("keeps every one), against qorven writing them:\n")
    print("| list | command | median (s) | ± (s) | ratio to qorven -f | peak RSS (KiB) |")
    print("|---|---|---|---|---|---|")
    for name in lint_names:
        runs = runs_of(os.path.join(results, name + ".json"))
        with open(os.path.join(results, name + ".rss")) as f:
            rss = [line.strip() for line in f]
        base = runs["qorven -f"]["median"]
        for i, command in enumerate(["qorven -f", "xdclint -Wno-duplicate", "xdclint"]):
            r = runs[command]
            print(f"| {name[5:]} | {command} | {r['median']:.3f} | {r['stddev']:.3f} "
                  f"| {r['median'] / base:.2f} | {rss[i]} |")

small = runs_of(os.path.join(results, "small.json"))
base = small["cp 128 bytes"]["median"]
print("\nSmall runs (no shell in between):\n")
print("| command | median (ms) | mean (ms) | ± (ms) | ratio to cp |")
print("|---|---|---|---|---|")
for command, r in small.items():
    print(f"| {command} | {r['median'] * 1000:.2f} | {r['mean'] * 1000:.2f} | {r['stddev'] * 1000:.2f} "
          f"| {r['median'] / base:.2f} |")
print(f"\nPeak RSS of `qorven -n`: {small_rss} KiB.\n")

with open(os.path.join(results, "micro.json")) as f:
    micro = json.load(f)["benchmarks"]
print("The list copy alone, by each kernel (Google Benchmark, 16 MiB lists). BM_Copy copies from one")
print("memory file to another, so the reads and writes into the kernel are part of each time;")
print("BM_Scan hands the kernel the list already in memory and drops the payload it makes, so it")
print("times the kernel by itself; BM_Block takes the list block by block as the copy does, each")
print("block's bytes copied into one block of memory and its payload made in place, with no system")
print("call (the memcpy case copies the blocks alone). The last column is the word kernel's speed")
print("over the AVX-512 VBMI2 kernel's:\n")
print("| case | MB/s | words / vbmi2 |")
print("|---|---|---|")
speeds = {b["name"]: b["bytes_per_second"] for b in micro}
for b in micro:
    name = b["name"]
    ratio = ""
    if name.endswith("/words") and name[:-len("words")] + "vbmi2" in speeds:
        ratio = f"{speeds[name] / speeds[name[:-len('words')] + 'vbmi2']:.2f}"
    print(f"| {name} | {b['bytes_per_second'] / 1e6:.0f} | {ratio} |")
