// Where an archive being written goes: the mirror of ByteSource.h. A writer
// only appends, except for one rewrite of the first bytes (the final header
// over the placeholder), which is its last write.
#pragma once

#include <cstdint>
#include <span>

#include "platform/Platform.h"
#include "transforms/Buffer.h"

namespace arkwell {

class TByteSink {
 public:
  virtual ~TByteSink() = default;
  // Appends all of data; raises EInOutError on a failed or short write.
  virtual void Append(std::span<const std::uint8_t> data) = 0;
  // Writes data over the first data.size() bytes, which have been appended
  // before; nothing is appended after it. Raises EInOutError.
  virtual void RewriteStart(std::span<const std::uint8_t> data) = 0;
};

// An open file, written from its current position (not owned). Its checked
// Close stays with the owner.
class TFileSink final : public TByteSink {
 public:
  explicit TFileSink(platform::TFile& file) : File_(file) {}
  void Append(std::span<const std::uint8_t> data) override { File_.Write(data); }
  void RewriteStart(std::span<const std::uint8_t> data) override {
    File_.SeekToStart();
    File_.Write(data);
  }

 private:
  platform::TFile& File_;
};

// A buffer in memory that grows with every append (not owned).
class TMemorySink final : public TByteSink {
 public:
  explicit TMemorySink(TBuffer& bytes) : Bytes_(bytes) {}
  void Append(std::span<const std::uint8_t> data) override;
  void RewriteStart(std::span<const std::uint8_t> data) override;

 private:
  TBuffer& Bytes_;
};

}  // namespace arkwell
