/*
 * Reads the end of a source into memory and searches it backwards for a page that is whole and
 * passes its checksum, then looks at that page's end-of-stream flag. The checksum is what tells a
 * real page from an "OggS" that happens to lie in the packet data.
 */
#include "streams/OggPages.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "streams/LittleEndian.h"

namespace tolmira {

namespace {

constexpr int kHeaderSize = 27;
constexpr int kSegmentCountOffset = 26;
constexpr int kCrcOffset = 22;
constexpr int kTypeOffset = 5;
constexpr uint8_t kEndOfStream = 0x04;
// A page holds at most 255 segments of 255 bytes after its header.
constexpr int64_t kLargestPage = kHeaderSize + 255 + 255 * 255;

// Ogg's CRC: polynomial 0x04C11DB7, most significant bit first, no inversion.
const std::array<uint32_t, 256>& CrcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 24;
      for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  return table;
}

uint32_t PageCrc(const uint8_t* page, size_t size) {
  uint32_t crc = 0;
  for (size_t i = 0; i < size; ++i) {
    // The stored checksum was computed with its own four bytes as zero, so they count as zero here
    // too.
    const uint8_t byte = i >= kCrcOffset && i < kCrcOffset + 4 ? 0 : page[i];
    crc = (crc << 8) ^ CrcTable()[((crc >> 24) ^ byte) & 0xFF];
  }
  return crc;
}

// The length of the whole page with a valid checksum at offset in tail, or 0.
size_t WholePageAt(const std::vector<uint8_t>& tail, size_t offset) {
  // Offset is below the tail's size, so the subtraction cannot wrap.
  if (tail.size() - offset < kHeaderSize) return 0;
  const uint8_t* page = tail.data() + offset;
  if (page[0] != 'O' || page[1] != 'g' || page[2] != 'g' || page[3] != 'S' || page[4] != 0)
    return 0;
  const size_t segments = page[kSegmentCountOffset];
  if (tail.size() - offset < kHeaderSize + segments) return 0;
  size_t length = kHeaderSize + segments;
  // The segment table holds one length byte for each segment; their sum is the page's body.
  for (size_t i = 0; i < segments; ++i) length += page[kHeaderSize + i];
  if (tail.size() - offset < length) return 0;
  return PageCrc(page, length) == GetU32(page + kCrcOffset) ? length : 0;
}

}  // namespace

bool EndsWithLastOggPage(TByteSource& source) {
  const int64_t size = source.Size();
  // Two largest pages, 130614 bytes, leave room for a whole page before one that was cut.
  const int64_t start = size > 2 * kLargestPage ? size - 2 * kLargestPage : 0;
  std::vector<uint8_t> tail(static_cast<size_t>(size - start));
  // A short read shrinks the tail and a failed one empties it, which ends in false.
  tail.resize(static_cast<size_t>(
      std::max(0, source.ReadAt(start, tail.data(), static_cast<int>(tail.size())))));
  for (size_t offset = tail.size(); offset-- > 0;) {
    if (WholePageAt(tail, offset) != 0) return (tail[offset + kTypeOffset] & kEndOfStream) != 0;
  }
  return false;
}

}  // namespace tolmira
