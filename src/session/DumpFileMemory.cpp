/*
 * Reads just the header at its fixed offset and checks the block count it announces, without
 * counting the blocks.
 */
#include "DumpFileMemory.h"

#include <fstream>

#include "streams/FZFormat.h"
#include "streams/FileNames.h"

namespace tolmira {

TMemoryCheck CheckDumpFileMemory(const std::string& path, TSamplerMemory memory) {
  std::ifstream file(path, std::ios::binary);
  uint8_t bytes[fz::kHeaderSize];
  // A file that did not open fails here too, like one that is too short.
  if (!file.seekg(fz::kHeaderOffset) || !file.read(reinterpret_cast<char*>(bytes), sizeof bytes))
    return {};
  const fz::TFZHeader header = fz::TFZHeader::FromBytes(bytes);
  if (header.Identifier != fz::kFileIdentifier) return {};
  return CheckSamplerMemory(ExtractFileName(path), header.BlockCount, memory);
}

}  // namespace tolmira
