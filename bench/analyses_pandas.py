"""The pandas side of bench_lang_analyses: every analysis of the benchmark, on the same CSV.

    analyses_pandas.py CSV

Loads the CSV once (not timed), prints "ready", then reads one analysis name a line from standard
input and answers one line: seconds=<time of the analysis> followed by the checksums of its result,
named as the benchmark names the ones it computes over our result.
"""
import sys
import time

import numpy as np
import pandas as pd


def cents(value):
    return int(round(float(value) * 100))


def statistics(df):
    a = df["amount"]
    q = a.quantile([0.25, 0.5, 0.75])
    out = {
        "count": a.count(),
        "sum": a.sum(),
        "min": a.min(),
        "max": a.max(),
        "avg": a.mean(),
        "median": q[0.5],
        "mode": a.mode().iloc[0],
        "std": a.std(),
        "q1": q[0.25],
        "q3": q[0.75],
        "high": a.nlargest(5).to_numpy(),
        "low": a.nsmallest(5).to_numpy(),
    }
    return {
        "count": int(out["count"]),
        "median": "%.4f" % out["median"],
        "q1": "%.4f" % out["q1"],
        "q3": "%.4f" % out["q3"],
        "std": "%.4f" % out["std"],
        "high1": cents(out["high"][0]),
        "low5": cents(out["low"][4]),
    }


def stratify(df):
    n = 1000
    low, high = 0.0, 10000.0
    bounds = np.array([i * (high - low) / n + low for i in range(n)] + [high])
    x = df["amount"].dropna().to_numpy()
    stratum = np.searchsorted(bounds, x, side="right") - 1
    stratum[x == bounds[-1]] = n - 1
    stratum[x > bounds[-1]] = n
    counts = np.bincount(stratum + 1, minlength=n + 2)
    sums = np.bincount(stratum + 1, weights=x, minlength=n + 2)
    return {
        "rows": len(counts),
        "total": int(counts.sum()),
        "weighted": int((counts * np.arange(-1, n + 1)).sum()),
        "sum999": cents(sums[1000]),
    }


def pivot(df):
    table = df.pivot_table(
        index="vendor", columns="account", values="amount", aggfunc="sum", margins=True, margins_name="Grand Total"
    )
    return {"rows": len(table), "grand": cents(table.loc["Grand Total", "Grand Total"])}


def summarize(df):
    vendor = df["vendor"]
    run = (vendor != vendor.shift()).cumsum()
    groups = df.groupby(run, sort=False).agg(
        vendor=("vendor", "first"), COUNT=("amount", "size"), amount_SUM=("amount", "sum")
    )
    return {"rows": len(groups), "total": int(groups["COUNT"].sum()), "last": cents(groups["amount_SUM"].iloc[-1])}


def extract(df):
    kept = df[df["amount"] > 1000]
    return {"rows": len(kept), "first": int(kept["id"].iloc[0]), "last": int(kept["id"].iloc[-1])}


def classify(df):
    groups = df.groupby("vendor").agg(COUNT=("amount", "size"), amount=("amount", "sum"))
    return {"rows": len(groups), "total": int(groups["COUNT"].sum()), "most": int(groups["COUNT"].max())}


def sort(df):
    ordered = df.sort_values("amount", kind="stable")
    return {"rows": len(ordered), "first": int(ordered["id"].iloc[0]), "last": int(ordered["id"].iloc[-1])}


def crosstab(df):
    table = pd.crosstab(df["region"], df["account"])
    return {"rows": len(table), "east_a100": int(table.loc["East", "A100"])}


def benford(df):
    # The amounts carry cents, so the leading digit is that of the whole number of cents, found with
    # integer arithmetic: a real logarithm puts 0.3 (2.9999... tenths) under 2.
    x = df["amount"].abs()
    x = x[x.notna() & (x != 0) & np.isfinite(x)].to_numpy()
    c = np.round(x * 100).astype(np.int64)
    power = np.power(10, np.floor(np.log10(c)).astype(np.int64))
    power = np.where(power > c, power // 10, power)
    power = np.where(power * 10 <= c, power * 10, power)
    digit = c // power
    counts = np.bincount(digit, minlength=10)[1:10]
    return {"total": int(counts.sum()), "weighted": int((counts * np.arange(1, 10)).sum()), "ones": int(counts[0])}


def age(df):
    days = (pd.Timestamp("2023-01-01") - df["invdate"]).dt.days
    bucket = np.select(
        [days.isna(), days < 0, days < 30, days < 60, days < 90],
        ["NULL", "FUTURE_DATED", "0-29 days", "30-59 days", "60-89 days"],
        "90+ days",
    )
    groups = df.groupby(bucket).agg(row_count=("amount", "size"), amount=("amount", "sum"))
    return {
        "rows": len(groups),
        "future": int(groups.loc["FUTURE_DATED", "row_count"]),
        "recent": int(groups.loc["30-59 days", "row_count"]),
    }


def cents_sum(values):
    return int((values.dropna() * 100).round().astype(np.int64).sum())


def sequence(df):
    key = df["txn"]
    listed = df[key < key.shift()].head(10)
    return {"rows": len(listed), "first": int(listed["id"].min()), "last": int(listed["id"].max())}


def transpose(df):
    head = df.head(1000).set_index("id").astype(str).T
    return {
        "rows": len(head),
        "v999": head.loc["vendor", 999],
        "a999": cents(head.loc["amount", 999]),
    }


def summarize_statistics(df):
    vendor = df["vendor"]
    run = (vendor != vendor.shift()).cumsum()
    groups = df.groupby(run, sort=False).agg(
        COUNT=("amount", "size"),
        amount_SUM=("amount", "sum"),
        amount_MIN=("amount", "min"),
        amount_MAX=("amount", "max"),
        amount_AVG=("amount", "mean"),
    )
    return {
        "rows": len(groups),
        "total": int(groups["COUNT"].sum()),
        "last": cents(groups["amount_SUM"].iloc[-1]),
        "max_cents": cents_sum(groups["amount_MAX"]),
        "min_cents": cents_sum(groups["amount_MIN"]),
    }


def append(df):
    both = pd.concat([df, df], ignore_index=True)
    return {"rows": len(both), "ids": int(both["id"].sum()), "amount": cents_sum(both["amount"])}


def compute(df):
    p = df["amount"].where(df["amount"] > 0)
    i = 6.0 / 1200
    n = 36.0
    installment = p * i / (1 - (1 + i) ** -n)
    return {
        "rows": len(p),
        "loans": int(p.count()),
        "principal": cents_sum(p),
        "last": "%.2f" % round(installment.iloc[-1], 2),
    }


ANALYSES = {
    "STATISTICS": statistics,
    "STRATIFY": stratify,
    "PIVOT": pivot,
    "SUMMARIZE": summarize,
    "EXTRACT": extract,
    "CLASSIFY": classify,
    "SORT": sort,
    "CROSSTAB": crosstab,
    "BENFORD": benford,
    "AGE": age,
    "SEQUENCE": sequence,
    "TRANSPOSE": transpose,
    "SUMMARIZE_STATISTICS": summarize_statistics,
    "APPEND": append,
    "COMPUTE": compute,
}


def main(path):
    df = pd.read_csv(
        path,
        dtype={"id": np.int64, "vendor": str, "account": str, "region": str, "amount": np.float64, "txn": np.int64},
        parse_dates=["invdate"],
    )
    print("ready", flush=True)
    for line in sys.stdin:
        name = line.strip()
        if not name:
            continue
        started = time.perf_counter()
        sums = ANALYSES[name](df)
        seconds = time.perf_counter() - started
        print("seconds=%.4f %s" % (seconds, " ".join("%s=%s" % kv for kv in sums.items())), flush=True)


if __name__ == "__main__":
    main(sys.argv[1])
