# The reference of bench_fuzzy_dup at LEVDISTANCE 1: the pairs of names one edit apart found through
# their deletion neighbourhoods, as a program written for the task would find them. Every name and
# each text it leaves with one character deleted are filed under that text; two names one edit apart
# always share one (a substitution deletes the same place in both, an insertion is undone by deleting
# it), so only names filed together are measured. Loads the names once (the CSV of one column
# "Vendor"), then on every line "go" on standard input answers the seconds it took and the number of
# pairs of different names at most one edit apart.
import sys
import time


def one_edit_apart(a, b):
    if len(a) > len(b):
        a, b = b, a
    if len(b) - len(a) > 1:
        return False
    i = 0
    while i < len(a) and a[i] == b[i]:
        i += 1
    if len(a) == len(b):
        return a[i + 1 :] == b[i + 1 :]
    return a[i:] == b[i + 1 :]


with open(sys.argv[1], encoding="utf-8") as file:
    names = [line.rstrip("\n") for line in file][1:]
print("ready", flush=True)
for line in sys.stdin:
    start = time.perf_counter()
    filed = {}
    for record, name in enumerate(names):
        for text in {name} | {name[:i] + name[i + 1 :] for i in range(len(name))}:
            filed.setdefault(text, []).append(record)
    pairs = set()
    for records in filed.values():
        for x in range(len(records)):
            for y in range(x + 1, len(records)):
                a, b = names[records[x]], names[records[y]]
                if a != b and one_edit_apart(a, b):
                    pairs.add((records[x], records[y]))
    seconds = time.perf_counter() - start
    print(f"{seconds} {len(pairs)}", flush=True)
