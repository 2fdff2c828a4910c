#pragma once
// What the long work of a plan step (a pass over every record, a clustering) asks of the run that
// runs it: whether to stop. The run answers it; a step receives it with the run's connection and
// asks it between the pieces of its work, knowing nothing of how a run is cancelled.
#include <expected>

#include "analytics/lang/error.hpp"

namespace analytics::plan {

class Interrupt {
  public:
    // "Command cancelled" once the run is to stop; success while it goes on.
    virtual std::expected<void, error::CommandError> check() const = 0;

  protected:
    Interrupt() = default;
    Interrupt(const Interrupt&) = default;
    Interrupt& operator=(const Interrupt&) = default;
    ~Interrupt() = default;
};

} // namespace analytics::plan
