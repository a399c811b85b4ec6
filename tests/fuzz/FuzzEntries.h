#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The fuzz targets' entries, built into the ordinary tests as well, each
// under a name of its own: the tests replay every target's corpus.
struct TFuzzEntry {
  const char* Corpus;  // the folder under the corpus folder
  int (*Run)(const uint8_t* data, size_t size);
};

const std::vector<TFuzzEntry>& FuzzEntries();
