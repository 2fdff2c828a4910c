import { describe, expect, it } from "vitest";
import { formatNumberText, isFloatNoise, numericValue } from "./format";
import { formatScalars } from "./runner";

describe("numbers written as text", () => {
  // [text, scale, shown]
  const cases: [string, number | undefined, string][] = [
    // A DECIMAL total keeps every digit, even beyond what a double holds.
    ["6256732348.94", undefined, "6,256,732,348.94"],
    ["12345678901234567.89", undefined, "12,345,678,901,234,567.89"],
    ["-1234.50", undefined, "-1,234.50"],
    ["0.1234", undefined, "0.1234"],
    // Counts and whole numbers are grouped, without decimals.
    ["50000", undefined, "50,000"],
    ["-7", undefined, "-7"],
    ["123456789012345678901", undefined, "123,456,789,012,345,678,901"],
    // A double's spare digits are rounded off at the shown scale of two.
    ["6256732348.940001", undefined, "6,256,732,348.94"],
    ["0.30000000000000004", undefined, "0.30"],
    ["1999.9999999999998", undefined, "2,000.00"],
    // A short fraction is shown as the grid shows decimals.
    ["2.5", undefined, "2.50"],
    // An explicit scale rounds half away from zero on the digits themselves.
    ["2.345", 2, "2.35"],
    ["-2.345", 2, "-2.35"],
    ["999.995", 2, "1,000.00"],
    ["1.005", 2, "1.01"],
    ["12", 2, "12.00"],
    ["0.5", 0, "1"],
    // Exponent forms go through the number itself.
    ["1e21", undefined, "1,000,000,000,000,000,000,000"],
    ["1.5e-7", undefined, "0.00"],
    // Anything else is left as it is.
    ["n/a", undefined, "n/a"],
    ["", undefined, ""],
    ["1.2.3", undefined, "1.2.3"],
  ];
  it.each(cases)("%s at scale %s shows as %s", (text, scale, shown) => {
    expect(formatNumberText(text, scale)).toBe(shown);
  });

  it("tells a float's noise from an exact decimal", () => {
    expect(isFloatNoise("6256732348.940001")).toBe(true);
    expect(isFloatNoise("0.30000000000000004")).toBe(true);
    expect(isFloatNoise("6256732348.94")).toBe(false);
    expect(isFloatNoise("123456789012345678")).toBe(false);
  });

  // [value, number or text it becomes]
  const values: [unknown, unknown][] = [
    ["50000", 50000],
    ["6256732348.94", 6256732348.94],
    ["6256732348.940001", 6256732348.94],
    ["-0.5", -0.5],
    ["1.50", 1.5],
    // No double holds these digits: they stay text rather than lose one.
    ["12345678901234567.89", "12345678901234567.89"],
    ["9007199254740993", "9007199254740993"],
    ["abc", "abc"],
    [null, null],
    [42, 42],
  ];
  it.each(values)("%s becomes %s", (value, expected) => {
    expect(numericValue(value)).toEqual(expected);
  });

  it("writes scalar results with their labels and grid-like numbers", () => {
    expect(
      formatScalars([
        { var: "TOTAL1", label: "Total of Amount", value: "6256732348.94" },
        { var: "COUNT1", label: "Count", value: "50000" },
        { var: "TOTAL2", label: "Total of Rate", value: "0.30000000000000004" },
        { var: "X", value: "text" },
      ]),
    ).toBe("Total of Amount = 6,256,732,348.94 · Count = 50,000 · Total of Rate = 0.30 · X = text");
  });
});
