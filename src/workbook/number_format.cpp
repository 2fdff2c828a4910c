/*
 * Sorts number formats into plain numbers, dates, durations and times of day. A built-in id is
 * matched against ranges, while a format code is scanned character by character. The style table
 * joins the two: a style takes the class of the workbook's own code for its format id, or else the
 * built-in class. That class is fixed when the style is added, so format definitions must come
 * before the styles that use them.
 */
#include "workbook/number_format.hpp"

namespace workbook::detail {

FormatClass classify_builtin_format(std::uint32_t id) {
    // 14-22 dates and times (18-21 the times of day alone), 45-47 minutes and seconds (46 being
    // elapsed hours), 27-36 and 50-58 the East Asian date forms, which Excel keeps under built-in ids
    // too.
    if (id == 46) {
        return FormatClass::Duration;
    }
    if ((id >= 18 && id <= 21) || id == 45 || id == 47) {
        return FormatClass::TimeOfDay;
    }
    if ((id >= 14 && id <= 22) || (id >= 45 && id <= 47) || (id >= 27 && id <= 36) ||
        (id >= 50 && id <= 58)) {
        return FormatClass::DateTime;
    }
    return FormatClass::Number;
}

FormatClass classify_format_code(std::string_view code) {
    bool date = false;
    bool elapsed = false;
    bool calendar = false; // a day or a year
    bool clock = false;    // hours or seconds
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        switch (c) {
        case '"': {
            // Jumps over the quoted text, so that the d and y of "day" do not count as date
            // letters.
            const auto close = code.find('"', i + 1);
            if (close == std::string_view::npos) {
                return date ? (elapsed ? FormatClass::Duration : FormatClass::DateTime) : FormatClass::Number;
            }
            i = close;
            break;
        }
        case '\\':
        case '_':
        case '*':
            ++i; // the next character is literal, a width or a fill
            break;
        case '[': {
            const auto close = code.find(']', i + 1);
            if (close == std::string_view::npos) {
                i = code.size();
                break;
            }
            const std::string_view inside = code.substr(i + 1, close - i - 1);
            bool all_same = !inside.empty();
            for (const char ch : inside) {
                // Setting bit 0x20 lowers ASCII letters, so [HH] passes like [h], while [Red]
                // fails because its letters differ.
                all_same = all_same && (ch | 0x20) == (inside[0] | 0x20);
            }
            const char first = static_cast<char>(inside.empty() ? 0 : inside[0] | 0x20);
            if (all_same && (first == 'h' || first == 'm' || first == 's')) {
                date = true;
                elapsed = true;
            }
            i = close;
            break;
        }
        default: {
            const char lower = static_cast<char>(c | 0x20);
            if (lower == 'd' || lower == 'm' || lower == 'y' || lower == 'h' || lower == 's') {
                date = true;
            }
            calendar = calendar || lower == 'd' || lower == 'y';
            clock = clock || lower == 'h' || lower == 's';
            break;
        }
        }
    }
    if (!date) {
        return FormatClass::Number;
    }
    if (elapsed) {
        return FormatClass::Duration;
    }
    // An m may be a month or a minute and so sets neither flag: "h:mm" is a time of day, "mm"
    // alone a date, and "d h:mm" a date because of its day.
    return clock && !calendar ? FormatClass::TimeOfDay : FormatClass::DateTime;
}

void StyleTable::define_format(std::uint32_t id, std::string_view code) {
    // A second definition of the same id replaces the first, but styles added before it keep their
    // class.
    custom_[id] = classify_format_code(code);
}

void StyleTable::add_style(std::uint32_t format_id) {
    const auto found = custom_.find(format_id);
    styles_.push_back(found != custom_.end() ? found->second : classify_builtin_format(format_id));
}

} // namespace workbook::detail
