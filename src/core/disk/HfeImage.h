#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The FZ's disk as an HFE image (HxC's format, version 1, "HXCPICFE"): the
// bit cells of every track, which a Gotek drive with HxC or FlashFloppy
// firmware plays to the sampler as a floppy would. A 512-byte header, a
// table of the tracks, then each track in 512-byte blocks, 256 bytes of
// side 0 and 256 of side 1 in each.
namespace tolmira::disk {

// The file starts with an HFE signature, version 1 or 3.
bool IsHfeImage(const uint8_t* bytes, size_t size);

struct THfeReading {
  // The raw image (kImageSize bytes), every sector that cannot be read left
  // zero; empty when refused.
  std::vector<uint8_t> Image;
  // Why the file is no HFE image of an FZ disk at all.
  std::string Refusal;
  // What cannot be read, one line each, naming cylinder, head and sector.
  std::vector<std::string> Problems;
  // The logical sectors left zero, ascending.
  std::vector<uint16_t> Unreadable;
};

// Reads the sectors of the 80 cylinders and 2 heads from the MFM cells,
// bounded by the file: a track outside it, a sector not found and a bad CRC
// are each a problem, not a refusal.
THfeReading DecodeHfeImage(const uint8_t* bytes, size_t size);

// The raw image (kImageSize bytes; empty for any other size) as an HFE file
// for the FZ's drive: 80 tracks, 2 sides, IBM MFM at 500 kbit/s, a track as
// long as one turn at 360 rpm, the sectors in the FZ's order (interleave 3,
// gap 3 of 116 bytes, first ID 1) and the Shugart interface.
std::vector<uint8_t> EncodeHfeImage(const std::vector<uint8_t>& image);

}  // namespace tolmira::disk
