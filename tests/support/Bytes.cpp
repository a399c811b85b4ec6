/*
 * Turns samples into file bytes and moves whole files between memory and disk, throwing when a
 * file cannot be opened.
 */
#include "Bytes.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport {

Bytes Samples16(const std::vector<int16_t>& samples) {
  Bytes bytes;
  for (const int16_t sample : samples) {
    // Made unsigned before the shift: -2 becomes FFFE and is stored as FE FF.
    const auto value = static_cast<uint16_t>(sample);
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
  }
  return bytes;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Also catches a failed open, since writing to such a stream leaves it failed.
  if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace testsupport
