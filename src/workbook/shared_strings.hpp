#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace workbook::detail {

// A workbook's shared string table, kept in one buffer so a large table costs few allocations.
class SharedStrings {
  public:
    void add(std::string_view text) {
        data_ += text;
        ends_.push_back(data_.size());
    }
    std::size_t size() const { return ends_.size(); }
    std::string_view at(std::size_t i) const {
        const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(data_).substr(begin, ends_[i] - begin);
    }

  private:
    std::string data_;
    std::vector<std::size_t> ends_;
};

} // namespace workbook::detail
