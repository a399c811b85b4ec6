#include "midi/SysExAssembler.h"

#include <algorithm>

namespace tolmira {

namespace {

constexpr uint8_t kSysExStart = 0xF0;
constexpr uint8_t kSysExEnd = 0xF7;
constexpr uint8_t kFirstRealTime = 0xF8;

bool IsStatus(uint8_t byte) { return byte >= 0x80; }

// Data bytes that follow a status byte of the channel or system common kind.
int DataBytesAfter(uint8_t status) {
  if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 1 : 2;  // Cn and Dn take one
  switch (status) {
    case 0xF1:  // time code quarter frame
    case 0xF3:  // song select
      return 1;
    case 0xF2:  // song position
      return 2;
    default:  // tune request and the undefined F4, F5
      return 0;
  }
}

}  // namespace

TSysExAssembler::TSysExAssembler(size_t pieceSize) : pieceSize_(std::max<size_t>(pieceSize, 1)) {}

void TSysExAssembler::SetPieceSize(size_t size) { pieceSize_ = std::max<size_t>(size, 1); }

void TSysExAssembler::Reset() {
  inSysEx_ = false;
  piece_.clear();
  runningStatus_ = 0;
  status_ = 0;
  got_ = 0;
}

void TSysExAssembler::Feed(const uint8_t* data, size_t length, std::vector<TMidiInEvent>& out) {
  for (size_t i = 0; i < length; ++i) {
    const uint8_t byte = data[i];
    if (byte >= kFirstRealTime) {
      // Real-time messages may come between any two bytes and change nothing.
      TMidiInEvent event;
      event.Status = byte;
      out.push_back(std::move(event));
    } else if (inSysEx_) {
      FeedSysEx(byte, out);
    } else if (IsStatus(byte)) {
      FeedStatus(byte, out);
    } else {
      FeedData(byte, out);
    }
  }
}

void TSysExAssembler::FeedSysEx(uint8_t byte, std::vector<TMidiInEvent>& out) {
  if (!IsStatus(byte)) {
    piece_.push_back(byte);
    if (piece_.size() >= pieceSize_) EmitPiece(out);
    return;
  }
  if (byte == kSysExEnd) {
    piece_.push_back(byte);
    EmitPiece(out);
    inSysEx_ = false;
    return;
  }
  // Any other status byte ends the message before its F7: what is left of it
  // is not handed on.
  inSysEx_ = false;
  piece_.clear();
  TMidiInEvent broken;
  broken.Kind = TMidiInEvent::ekBrokenSysEx;
  out.push_back(std::move(broken));
  FeedStatus(byte, out);
}

void TSysExAssembler::FeedStatus(uint8_t status, std::vector<TMidiInEvent>& out) {
  status_ = 0;
  got_ = 0;
  if (status == kSysExStart) {
    runningStatus_ = 0;
    inSysEx_ = true;
    piece_.assign(1, status);
    if (piece_.size() >= pieceSize_) EmitPiece(out);
    return;
  }
  // System common messages cancel running status; a stray F7 is dropped.
  runningStatus_ = status < 0xF0 ? status : 0;
  if (status == kSysExEnd) return;
  status_ = status;
  needed_ = DataBytesAfter(status);
  if (needed_ == 0) EmitShort(out);
}

void TSysExAssembler::FeedData(uint8_t byte, std::vector<TMidiInEvent>& out) {
  if (status_ == 0) {
    if (runningStatus_ == 0) return;  // belongs to nothing
    status_ = runningStatus_;
    needed_ = DataBytesAfter(status_);
    got_ = 0;
  }
  data_[got_++] = byte;
  if (got_ == needed_) EmitShort(out);
}

void TSysExAssembler::EmitPiece(std::vector<TMidiInEvent>& out) {
  TMidiInEvent event;
  event.Kind = TMidiInEvent::ekSysExPiece;
  event.SysEx.swap(piece_);
  out.push_back(std::move(event));
  piece_.clear();
}

void TSysExAssembler::EmitShort(std::vector<TMidiInEvent>& out) {
  TMidiInEvent event;
  event.Status = status_;
  event.Data1 = needed_ > 0 ? data_[0] : 0;
  event.Data2 = needed_ > 1 ? data_[1] : 0;
  out.push_back(std::move(event));
  status_ = 0;
  got_ = 0;
}

}  // namespace tolmira
