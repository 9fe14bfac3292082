/*
 * Builds the symbol lookup tables at compile time, needing no start-up code.
 */
#include "unicode/symbols.h"

namespace nuvix::unicode::symbols {

constinit const Tables kTables{buildStageTables<uint16_t, 8>(kRanges, uint16_t{0}, uint16_t{1})};

}  // namespace nuvix::unicode::symbols
