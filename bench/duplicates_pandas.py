# The pandas side of bench_duplicates: loads the CSV once, then on every line "go" on standard input
# lists the duplicated records on two keys as DUPLICATES does (missing keys equal, key order with
# input order breaking ties, a dense group number) and answers the seconds it took and the row count.
import sys
import time

import pandas as pd

frame = pd.read_csv(sys.argv[1], dtype={"Vendor": "string", "Invoice": "Int64", "Amount": "float64"})
keys = ["Vendor", "Invoice"]
print("ready", flush=True)
for line in sys.stdin:
    start = time.perf_counter()
    dup = frame[frame.duplicated(keys, keep=False)]
    dup = dup.sort_values(keys, kind="stable", na_position="last")
    dup = dup.assign(GROUP_NUM=dup.groupby(keys, dropna=False, sort=True).ngroup() + 1)
    seconds = time.perf_counter() - start
    print(f"{seconds} {len(dup)}", flush=True)
