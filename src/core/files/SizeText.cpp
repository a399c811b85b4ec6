/*
 * Picks the unit by size and prints the number in it.
 */
#include "files/SizeText.h"

#include <cinttypes>
#include <cstdio>

namespace tolmira {

namespace {

constexpr int64_t kKilobyte = 1024;
constexpr int64_t kMegabyte = 1048576;

}  // namespace

std::string SizeText(int64_t size) {
  char text[64];
  // Strictly above: 1048576 gives "1024.00 KB" and 1024 gives "1024 B"; negative sizes are printed
  // as bytes.
  if (size > kMegabyte)
    std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(size) / kMegabyte);
  else if (size > kKilobyte)
    std::snprintf(text, sizeof text, "%.2f KB", static_cast<double>(size) / kKilobyte);
  else
    std::snprintf(text, sizeof text, "%" PRId64 " B", size);
  return text;
}

}  // namespace tolmira
