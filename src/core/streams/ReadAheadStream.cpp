/*
 * Moves decoded bytes from a worker thread to the reader through a short queue guarded by one
 * mutex. Decode fills pieces and waits while the queue is full; GetData empties them, waits while
 * there are none, and hands their buffers back for reuse. One condition variable serves both
 * directions.
 */
#include "streams/ReadAheadStream.h"

#include <algorithm>
#include <cstring>

namespace tolmira {

namespace {

constexpr int kPieceBytes = 256 * 1024;
constexpr size_t kPiecesAhead = 4;

}  // namespace

TReadAheadStream::TReadAheadStream(std::unique_ptr<TDecodedStream> inner)
    : inner_(std::move(inner)),
      channels_(inner_->Channels()),
      bits_(inner_->BitsPerSample()),
      rate_(inner_->SampleRate()),
      length_(inner_->Length()),
      frameSize_(std::max(1, channels_ * (bits_ / 8))),
      sampler_(inner_->SamplerInfo()),
      position_(inner_->GetPosition()) {
  Start();
}

TReadAheadStream::~TReadAheadStream() { Stop(); }

// Call only with no worker running: the flags are reset without the lock.
void TReadAheadStream::Start() {
  stopping_ = false;
  ended_ = false;
  worker_ = std::thread([this] { Decode(); });
}

void TReadAheadStream::Stop() {
  {
    // Setting the flag under the lock keeps the worker from missing it between its test and its
    // sleep.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
  pieces_.clear();
}

void TReadAheadStream::Decode() {
  // Whole frames in each piece, as the inner stream hands them out.
  const int ask = std::max(frameSize_, kPieceBytes / frameSize_ * frameSize_);
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || pieces_.size() < kPiecesAhead; });
      if (stopping_) return;
    }
    TPiece piece;
    {
      std::lock_guard lock(mutex_);
      if (!spare_.empty()) {
        piece.Bytes = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    // A buffer of an earlier piece already has the size; a new one's zeros are written once.
    piece.Bytes.resize(static_cast<size_t>(ask));
    // Decoding runs outside the lock, so the reader can take finished pieces meanwhile.
    const int got = inner_->GetData(piece.Bytes.data(), ask);
    const bool damaged = inner_->Damaged();
    std::lock_guard lock(mutex_);
    damaged_ = damaged;
    if (got <= 0) {
      // Pieces already queued stay; the reader gets them before it sees the end.
      ended_ = true;
      changed_.notify_all();
      return;
    }
    piece.Bytes.resize(static_cast<size_t>(got));
    pieces_.push_back(std::move(piece));
    changed_.notify_all();
  }
}

int TReadAheadStream::GetData(void* buffer, int count) {
  if (count < 0) return -1;
  // A count below one frame gives 0, while -1 means the end or a negative count.
  const int wanted = count / frameSize_ * frameSize_;
  if (wanted == 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int done = 0;
  std::unique_lock lock(mutex_);
  while (done < wanted) {
    changed_.wait(lock, [this] { return !pieces_.empty() || ended_; });
    // Woken with nothing queued, so the decoding has ended.
    if (pieces_.empty()) break;
    TPiece& piece = pieces_.front();
    const size_t take =
        std::min(piece.Bytes.size() - piece.Taken, static_cast<size_t>(wanted - done));
    std::memcpy(out + done, piece.Bytes.data() + piece.Taken, take);
    piece.Taken += take;
    done += static_cast<int>(take);
    if (piece.Taken == piece.Bytes.size()) {
      spare_.push_back(std::move(piece.Bytes));
      pieces_.pop_front();
      changed_.notify_all();
    }
  }
  position_ += done;
  return done == 0 ? -1 : done;
}

bool TReadAheadStream::Damaged() const {
  std::lock_guard lock(mutex_);
  return damaged_;
}

bool TReadAheadStream::SetPosition(int64_t position) {
  Stop();
  const bool moved = inner_->SetPosition(position);
  // Asked again even after a failed move, because the worker had decoded past the reader's
  // position.
  position_ = inner_->GetPosition();
  damaged_ = inner_->Damaged();
  Start();
  return moved;
}

}  // namespace tolmira
