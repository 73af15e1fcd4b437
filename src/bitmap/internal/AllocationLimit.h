// Tests cannot exhaust the machine's memory to reach the fragment and disk fall-backs, so the
// allocator can be told to refuse every block above a size. 0 (the default) means no limit.
#pragma once

#include <cstddef>

void OVSetBlockLimitForTesting(std::size_t bytes);
bool OVBlockAllowed(std::size_t bytes);
