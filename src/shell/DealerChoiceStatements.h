#pragma once

#include "store/Statement.h"

// The statement the dealer choice sends.
namespace DealerChoiceStatements {

// The active dealers, by name.
Statement activeDealers();

} // namespace DealerChoiceStatements
