#pragma once

// Which cells are dates: Excel stores a date as a plain number and only its number format says so.

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace workbook::detail {

// TimeOfDay: a format that shows a time alone (hours or seconds, and no day or year).
enum class FormatClass : std::uint8_t { Number, DateTime, Duration, TimeOfDay };

// A built-in format id (0 to 163) that no format record of the workbook redefines.
FormatClass classify_builtin_format(std::uint32_t id);

// A format code such as "yyyy-mm-dd", "[h]:mm:ss" or "#,##0.00": literal text, colours, locale
// tags, padding and fill characters do not count; any of d, m, y, h, s (or an elapsed [h], [m],
// [s]) makes it a date or time, an elapsed part makes it a duration, and hours or seconds without a
// day or a year make it a time of day.
FormatClass classify_format_code(std::string_view code);

// The number formats of one workbook and the class of each cell style (xf) that refers to them.
class StyleTable {
  public:
    void define_format(std::uint32_t id, std::string_view code);
    void add_style(std::uint32_t format_id);
    // The class of cell style `index`; a style the workbook does not define counts as a number.
    FormatClass style_class(std::uint32_t index) const {
        return index < styles_.size() ? styles_[index] : FormatClass::Number;
    }
    std::size_t style_count() const { return styles_.size(); }

  private:
    std::unordered_map<std::uint32_t, FormatClass> custom_;
    std::vector<FormatClass> styles_;
};

} // namespace workbook::detail
