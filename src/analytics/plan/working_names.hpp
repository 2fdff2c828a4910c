#pragma once
// The names a statement's SQL gives its own columns: the record number every relation carries, the
// flag of a WHILE scope, and the ranks, runs, keys and counts of each command's work. They share one
// prefix, chosen per statement so that no column of the tables the statement reads, and nothing
// written in the statement (an AS name), begins with it: a working column can then never stand for a
// user's field, nor a user's field for one.
#include <span>
#include <string>
#include <string_view>

namespace analytics::plan {

class WorkingNames {
  public:
    // The plain prefix, for SQL over tables without such names.
    WorkingNames() = default;
    // The first of "__tessra_", "__tessra2_", "__tessra3_", ... that begins none of `taken` and
    // occurs nowhere in `statement`, both ignoring ASCII case.
    WorkingNames(std::span<const std::string> taken, std::string_view statement);

    // The working column of that stem, unquoted ("__tessra_rank") ...
    std::string name(std::string_view stem) const;
    // ... and as an SQL identifier.
    std::string column(std::string_view stem) const;
    // The record-order column, as an SQL identifier.
    std::string rn() const { return column("rn"); }
    // A piece of SQL written with its working columns as "__stem" (unquoted): each such name as the
    // working column of that stem. Quoted names and text literals are left as they are, so a piece
    // may take a user's fields already quoted, and a piece given its names once stays the same.
    std::string own(std::string_view sql) const;

    bool operator==(const WorkingNames&) const = default;

  private:
    std::string prefix_ = "__tessra_";
};

} // namespace analytics::plan
