// Named dialects: sets of option values that `dialect = NAME` brings into a reader's or writer's
// options, listed in csv.dialects, which programs may extend.
#pragma once

#include "../module/compat.hpp"

namespace csv {

// When the options table at `arg` names a dialect, replaces it with a new table: the dialect's
// options that a reader (or with `writer`, a writer) takes, and over them the table's own. Raises
// for a name csv.dialects does not have, or a dialect holding an option neither side knows.
//  [-0, +0, v]
void apply_dialect(lua_State *L, int arg, bool writer);

}  // namespace csv
