#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolmira {

// One thing the MIDI input hands on.
struct TMidiInEvent {
  enum TKind {
    ekSysExPiece,    // System Exclusive bytes; a message's last piece ends with F7
    ekShortMessage,  // Status, Data1, Data2 (unused data bytes are 0)
    ekBrokenSysEx,   // a System Exclusive message cut off by a status byte
  };
  TKind Kind = ekShortMessage;
  std::vector<uint8_t> SysEx;
  uint8_t Status = 0;
  uint8_t Data1 = 0;
  uint8_t Data2 = 0;
};

// Turns MIDI input, in whatever pieces a system delivers it, back into
// messages. The ALSA sequencer cuts long System Exclusive into 256-byte
// events, and some USB interfaces split messages or merge several into one
// packet, so nothing here relies on where a delivery begins or ends: System
// Exclusive is framed by F0 ... F7 and handed on in pieces of at most the
// piece size, short messages are counted out by their status byte (running
// status included), real-time bytes pass through at once even inside System
// Exclusive, and data bytes that belong to nothing are dropped.
class TSysExAssembler {
 public:
  explicit TSysExAssembler(size_t pieceSize = 512);

  // At least 1; takes effect from the next piece.
  void SetPieceSize(size_t size);
  size_t PieceSize() const { return pieceSize_; }

  // Appends to out what the bytes complete.
  void Feed(const uint8_t* data, size_t length, std::vector<TMidiInEvent>& out);
  // Forgets any message under way (the input stopped).
  void Reset();

 private:
  void FeedSysEx(uint8_t byte, std::vector<TMidiInEvent>& out);
  void FeedStatus(uint8_t status, std::vector<TMidiInEvent>& out);
  void FeedData(uint8_t byte, std::vector<TMidiInEvent>& out);
  void EmitPiece(std::vector<TMidiInEvent>& out);
  void EmitShort(std::vector<TMidiInEvent>& out);

  size_t pieceSize_;
  bool inSysEx_ = false;
  std::vector<uint8_t> piece_;
  uint8_t runningStatus_ = 0;  // the last channel status, for running status
  uint8_t status_ = 0;         // the short message being counted out, 0 for none
  uint8_t data_[2] = {};
  int needed_ = 0;
  int got_ = 0;
};

}  // namespace tolmira
