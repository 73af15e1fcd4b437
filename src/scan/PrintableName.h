// Names that devices give themselves, made safe to print one per line: a device could put
// terminal escape sequences or a TAB (the listing's field separator) into its name.
#pragma once

#include <string>
#include <string_view>

// `name` with every control character (C0, DEL, and the C1 range in its UTF-8 form) and every
// TAB replaced by '?'; everything else, multi-byte UTF-8 included, as it is.
std::string PrintableName(std::string_view name);
