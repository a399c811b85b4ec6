#pragma once

#include <cstdint>
#include <string>

namespace tolmira {

// "%.2f MB" above 1048576 bytes, "%.2f KB" above 1024, else "%d B"; the
// decimal separator follows the locale's LC_NUMERIC, no thousands separator.
std::string SizeText(int64_t size);

}  // namespace tolmira
