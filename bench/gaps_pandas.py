"""The pandas side of bench_lang_gaps: the same listings as GAPS, computed from the same CSV.

    gaps_pandas.py missing CSV          GAPS ON InvNo MISSING 5
    gaps_pandas.py presort_missing CSV  GAPS ON InvNo PRESORT MISSING 5
    gaps_pandas.py gaps CSV             GAPS ON InvNo
    gaps_pandas.py presort_gaps CSV     GAPS ON InvNo PRESORT
    gaps_pandas.py every CSV            GAPS ON Date EVERY 1 MONTH BY Customer EACH PERIOD

Prints one line: read_s=<seconds to load the CSV> compute_s=<seconds to compute> followed by the
checksums of the listing that the benchmark compares with the engine's result.
"""
import sys
import time

import numpy as np
import pandas as pd


def pairs(path, presort):
    """The loaded frame's keys in record order, or sorted with PRESORT (stable, so record order breaks
    ties), each with the key that follows it; and the times the load started and ended."""
    started = time.perf_counter()
    df = pd.read_csv(path)
    loaded = time.perf_counter()
    key = df["InvNo"]
    if presort:
        key = pd.Series(np.sort(key.to_numpy(), kind="stable"))
    return started, loaded, key, key.shift(-1)


def gaps(path, presort=False):
    started, loaded, key, following = pairs(path, presort)
    gap = following - key > 1
    last = key[gap].to_numpy(dtype=np.int64)
    nxt = following[gap].to_numpy(dtype=np.int64)
    size = nxt - last - 1
    done = time.perf_counter()
    print(
        "read_s=%.4f compute_s=%.4f rows=%d sum_last=%d sum_next=%d sum_size=%d"
        % (loaded - started, done - loaded, len(last), int(last.sum()), int(nxt.sum()), int(size.sum()))
    )


def missing(path, presort=False):
    started, loaded, key, following = pairs(path, presort)
    step = following - key
    gap = step > 1
    last = key[gap].to_numpy(dtype=np.int64)
    nxt = following[gap].to_numpy(dtype=np.int64)
    size = nxt - last - 1
    listed = size <= 5
    reps = np.where(listed, size, 1)
    gap_of_row = np.repeat(np.arange(len(last)), reps)
    i = np.arange(len(gap_of_row)) - np.repeat(np.cumsum(reps) - reps, reps) + 1
    row_listed = listed[gap_of_row]
    row_last = last[gap_of_row]
    out = pd.DataFrame(
        {
            "LAST_VALUE": row_last,
            "NEXT_VALUE": nxt[gap_of_row],
            "MISSING_VALUE": pd.Series(np.where(row_listed, row_last + i, 0), dtype="Int64").where(row_listed),
            "GAP_START": np.where(row_listed, row_last + i, row_last + 1),
            "GAP_END": np.where(row_listed, row_last + i, row_last + size[gap_of_row]),
            "GAP_SIZE": size[gap_of_row],
            "IS_RANGE": ~row_listed,
        }
    )
    done = time.perf_counter()
    print(
        "read_s=%.4f compute_s=%.4f rows=%d gaps=%d sum_missing=%d sum_start=%d sum_end=%d ranges=%d"
        % (
            loaded - started,
            done - loaded,
            len(out),
            len(last),
            int(out["MISSING_VALUE"].sum()),
            int(out["GAP_START"].sum()),
            int(out["GAP_END"].sum()),
            int(out["IS_RANGE"].sum()),
        )
    )


def every(path):
    started = time.perf_counter()
    df = pd.read_csv(path, parse_dates=["Date"])
    loaded = time.perf_counter()
    month = df["Date"].dt.year * 12 + df["Date"].dt.month - 1
    periods = (
        df.assign(u=month)
        .groupby(["Customer", "u"], sort=True)["Date"]
        .agg(["min", "max"])
        .reset_index()
    )
    by_customer = periods.groupby("Customer", sort=False)
    periods["next_u"] = by_customer["u"].shift(-1)
    periods["next_first"] = by_customer["min"].shift(-1)
    runs = periods[periods["next_u"] - periods["u"] > 1]
    missed = (runs["next_u"] - runs["u"] - 1).astype(np.int64).to_numpy()
    run_of_row = np.repeat(np.arange(len(runs)), missed)
    m = runs["u"].to_numpy(dtype=np.int64)[run_of_row] + (
        np.arange(len(run_of_row)) - np.repeat(np.cumsum(missed) - missed, missed) + 1
    )
    out = pd.DataFrame(
        {
            "Customer": runs["Customer"].to_numpy()[run_of_row],
            "PERIOD_START": pd.to_datetime(
                {"year": m // 12, "month": m % 12 + 1, "day": np.ones(len(m), dtype=np.int64)}
            ),
            "LAST_DATE": runs["max"].to_numpy()[run_of_row],
            "NEXT_DATE": runs["next_first"].to_numpy()[run_of_row],
            "PERIODS_MISSED": missed[run_of_row],
        }
    )
    out["PERIOD_END"] = out["PERIOD_START"] + pd.offsets.MonthEnd(0)
    done = time.perf_counter()
    day = np.timedelta64(1, "D")
    epoch = np.datetime64("1970-01-01")
    print(
        "read_s=%.4f compute_s=%.4f rows=%d sum_customer=%d sum_start=%d sum_end=%d sum_missed=%d"
        % (
            loaded - started,
            done - loaded,
            len(out),
            int(out["Customer"].sum()),
            int(((out["PERIOD_START"].to_numpy() - epoch) // day).sum()),
            int(((out["PERIOD_END"].to_numpy() - epoch) // day).sum()),
            int(out["PERIODS_MISSED"].sum()),
        )
    )


if __name__ == "__main__":
    {
        "missing": missing,
        "presort_missing": lambda path: missing(path, presort=True),
        "gaps": gaps,
        "presort_gaps": lambda path: gaps(path, presort=True),
        "every": every,
    }[sys.argv[1]](sys.argv[2])
