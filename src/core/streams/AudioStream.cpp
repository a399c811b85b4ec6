/*
 * Shared behaviour of the audio streams, and the table that leads from a file extension to the
 * class that opens it. The position is a byte offset within the data; Seek changes only that
 * number, and Read moves the file there before each read. Derived streams replace what their
 * format does differently.
 */
#include "streams/AudioStream.h"

#include <algorithm>

namespace tolmira {

TAudioStream::~TAudioStream() = default;

void TAudioStream::Seek(int64_t position) {
  // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
  position_ = std::clamp<int64_t>(position, 0, std::max<int64_t>(dataSize_, 0));
  // With 4-byte frames, 1001 becomes 1000; a block size of 0 would divide by zero.
  if (format_.nBlockAlign != 0) position_ -= position_ % format_.nBlockAlign;
}

int TAudioStream::Read(void* buffer, int count) {
  if (!file_ || count <= 0) return 0;
  file_->Seek(dataOffset_ + position_);
  int n = file_->Read(buffer, count);
  // Taken from the file itself, so the next Read goes on where this one stopped.
  position_ = file_->Position() - dataOffset_;
  return n;
}

int TAudioStream::Write(const void* /*buffer*/, int /*count*/) { return 0; }

void TAudioStream::AdjustFormat(int& /*channels*/, int& /*samplesPerSec*/, int& /*bitsPerSample*/,
                                int& /*fourth*/) const {}

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

void TFormatList::RegisterFormat(std::string_view extension, std::string description,
                                 const TAudioStreamClass& streamClass, uint8_t flag) {
  entries_.push_back({LowerAscii(extension), {std::move(description), &streamClass, flag}});
  // A stable sort keeps equal extensions in order of registration, so lookups find the one
  // registered first.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Entry& a, const Entry& b) { return a.Extension < b.Extension; });
}

const TAudioStreamClass* TFormatList::FindFormat(std::string_view extension) const {
  const std::string wanted = LowerAscii(extension);
  for (const Entry& entry : entries_)
    if (entry.Extension == wanted) return entry.Descriptor.StreamClass;
  return nullptr;
}

std::string TFormatList::DescriptionOf(std::string_view extension) const {
  const std::string wanted = LowerAscii(extension);
  for (const Entry& entry : entries_)
    if (entry.Extension == wanted) return entry.Descriptor.Description;
  return {};
}

bool TFormatList::IsRegistered(std::string_view extension) const {
  return !extension.empty() && FindFormat(extension) != nullptr;
}

const TAudioStreamClass* TFormatList::FormatAt(int index) const {
  if (index < 0 || index >= FormatCount()) return nullptr;
  return entries_[static_cast<size_t>(index)].Descriptor.StreamClass;
}

}  // namespace tolmira
