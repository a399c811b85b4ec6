#pragma once

#include <string>

#include "Bytes.h"
#include "streams/AudioStream.h"

namespace tolmira {

// What the WAV stream describes a file as.
inline std::string WavDescription(int channels, int bits, int rate) {
  return "Wave file\r\rChannels: " + std::to_string(channels) +
         "\rBits/Sample: " + std::to_string(bits) + "\rSampling Frequency: " + std::to_string(rate);
}

// Every byte the stream reads from its position on, in reads of chunk bytes.
inline testsupport::Bytes ReadAll(TAudioStream& stream, int chunk = 4096) {
  testsupport::Bytes all, buffer(static_cast<size_t>(chunk));
  for (int n; (n = stream.Read(buffer.data(), chunk)) > 0;)
    all.insert(all.end(), buffer.begin(), buffer.begin() + n);
  return all;
}

}  // namespace tolmira
