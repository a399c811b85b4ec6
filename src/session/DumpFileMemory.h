#pragma once

#include <string>

#include "voice/SamplerMemory.h"

namespace tolmira {

// Whether the sampler's memory holds the dump file: the wave blocks its
// header announces, which a send passes on to the sampler, checked against
// memory under the file's name. A sampler that cannot hold a dump refuses it
// only after the whole transfer, so both front ends ask this before the first
// message. Nothing to say of a file that is no FZ dump or cannot be read: the
// transfer refuses it in its own words.
TMemoryCheck CheckDumpFileMemory(const std::string& path, TSamplerMemory memory);

}  // namespace tolmira
