// Where an archive being written goes: the mirror of ByteSource.h, with the
// two operations a writer needs of an open file. A writer writes at the end,
// except for its last write: the final header at position 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/File.h"
#include "transforms/Buffer.h"

namespace arkwell {

class TByteSink {
 public:
  virtual ~TByteSink() = default;
  // Writes all of data at the current position, which moves past it; raises
  // EInOutError on a failed or short write.
  virtual void Write(std::span<const std::uint8_t> data) = 0;
  // Moves the position to 0; raises EInOutError.
  virtual void SeekToStart() = 0;
};

// An open file, written from its current position (not owned). Its checked
// Close stays with the owner.
class TFileSink final : public TByteSink {
 public:
  explicit TFileSink(platform::TFile& file) : File_(file) {}
  void Write(std::span<const std::uint8_t> data) override { File_.Write(data); }
  void SeekToStart() override { File_.SeekToStart(); }

 private:
  platform::TFile& File_;
};

// A buffer in memory (not owned), written as a file would be: from its end,
// or over its bytes after SeekToStart, growing where a write passes the end.
class TMemorySink final : public TByteSink {
 public:
  explicit TMemorySink(TBuffer& bytes) : Bytes_(bytes), Position_(bytes.size()) {}
  void Write(std::span<const std::uint8_t> data) override;
  void SeekToStart() override { Position_ = 0; }

 private:
  TBuffer& Bytes_;
  std::size_t Position_;
};

}  // namespace arkwell
