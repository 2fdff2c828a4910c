// The operations the interface offers, in display order, with what the operations search matches.
export interface CatalogueEntry {
  type: string;
  label: string;
  description: string;
  keywords: string[];
}

const entry = (type: string, label: string, description: string, keywords: string): CatalogueEntry => ({
  type,
  label,
  description,
  keywords: keywords === "none" ? [] : keywords.split(", "),
});

export const OPERATION_CATALOGUE: CatalogueEntry[] = [
  entry("sort", "Sort", "Order rows by one or more columns", "order, arrange, ascending, descending"),
  entry(
    "extract",
    "Extract",
    "Records or fields matching a condition",
    "filter, where, select, records, fields, subset",
  ),
  entry(
    "sample",
    "Sample",
    "Random, interval, MUS, high value",
    "random, monetary unit, mus, interval, cell, high value, selection",
  ),
  entry("join", "Join", "Combine two tables on keys", "merge, lookup, match, relate, combine"),
  entry(
    "compare",
    "Compare",
    "Matched, differing, only-in-A/B",
    "difference, reconcile, match, unmatched, diff",
  ),
  entry(
    "consolidate",
    "Consolidate",
    "Append tables with a source column",
    "append, union, combine, stack, merge",
  ),
  entry(
    "statistics",
    "Statistics",
    "Count, sum, mean, min, max…",
    "count, sum, total, mean, average, min, max, profile, describe",
  ),
  entry(
    "summarize",
    "Summarize",
    "Group by columns, subtotal the rest",
    "group by, subtotal, aggregate, pivot, total",
  ),
  entry(
    "classify",
    "Classify",
    "Group by one column, subtotal, sorted",
    "group, subtotal, count, categorize",
  ),
  entry(
    "pivot",
    "Pivot table",
    "Rows, columns and values, as in Excel",
    "pivot, pivot table, excel, crosstab, cross tab, matrix, rows, columns, count, sum, subtotal",
  ),
  entry(
    "duplicates",
    "Duplicates",
    "Rows whose key columns repeat",
    "dupes, duplicate, repeat, double, same",
  ),
  entry(
    "sequence",
    "Sequence",
    "Rows out of ascending order",
    "order, out of sequence, ascending, numbering",
  ),
  entry(
    "suspiciousDateOrder",
    "Suspicious Date Order",
    "A later reference dated earlier than the one before it",
    "date, backdated, sequence, order, chronology",
  ),
  entry(
    "matchedValues",
    "Matched values",
    "Rows where two or more columns hold the same value",
    "match, same, equal, segregation of duties, sod, maker checker, created reviewed, approved",
  ),
  entry(
    "gaps",
    "Gaps",
    "Missing values in a number or date sequence",
    "missing, sequence, numbering, skipped, break",
  ),
  entry(
    "age",
    "Age",
    "Bucket rows by days before a cutoff date",
    "aging, ageing, days, overdue, buckets, cutoff",
  ),
  entry(
    "stratify",
    "Stratify",
    "Band a numeric column into equal-width ranges",
    "strata, bands, ranges, histogram, distribution",
  ),
  entry(
    "benford",
    "Benford",
    "Leading digits against Benford's Law",
    "benford, leading digit, first digit, fraud, anomaly, digit analysis",
  ),
  entry(
    "clean",
    "Clean",
    "Remove symbols, trim spaces, convert to numbers",
    "clean, cleanse, tidy, strip, currency, symbols, trim, numeric, convert, data quality",
  ),
  entry(
    "transpose",
    "Transpose",
    "Swap rows and columns",
    "transpose, pivot, flip, rotate, rows to columns, unpivot",
  ),
  entry("compute", "Compute", "Loan interest, straight line or reducing balance", "none"),
  entry(
    "schedule",
    "Loan schedule",
    "Month-by-month repayment plan per loan",
    "amortization, amortisation, repayment, installment, loan",
  ),
  entry("computed", "Computed column", "Add a column worked out from an expression", "none"),
  entry(
    "outOfHours",
    "Out-of-week postings",
    "Rows dated on a weekend or timed at night",
    "weekend, night, after hours, saturday, sunday, timing, holiday",
  ),
  entry(
    "frequencyCheck",
    "Frequency check",
    "Months (or weeks, days…) with no transaction, per client",
    "missed, repayment, frequency, monthly, gaps, periodic, skipped",
  ),
  entry(
    "postActivation",
    "Post-activation transaction",
    "Each account's first transaction after it was activated",
    "activation, activated, first transaction, first use, card, account, new",
  ),
  entry("query", "Query", "Select, where, order, limit", "sql, select, where, limit, custom"),
  entry("export", "Export", "Excel, CSV or text", "download, excel, csv, save, xlsx"),
];

/** Entries in which every word of the query occurs in the label, description, type or keywords. */
export function searchCatalogue(query: string, entries = OPERATION_CATALOGUE): CatalogueEntry[] {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  return entries.filter((e) => {
    const text = [e.label, e.description, e.type, ...e.keywords].join(" ").toLowerCase();
    return words.every((w) => text.includes(w));
  });
}
