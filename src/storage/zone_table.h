// The IANA time-zone table compiled into the program from the build machine's tzdata by
// cmake/embed_zones.cmake: every zone and link name with its TZif bytes. Read-only data; any
// thread may use it.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace korvel {

// Every name, sorted byte-wise, without repeats. Link names ("Asia/Calcutta") are included and
// carry their target's bytes.
std::span<const std::string_view> zone_table_names();

// The TZif bytes of zone_table_names()[index].
std::string_view zone_table_data(std::size_t index);

// The tzdata release the table was built from ("2025b"); empty when the data did not say.
std::string_view zone_table_version();

}  // namespace korvel
