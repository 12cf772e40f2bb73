// Random-access bytes of an archive being read.
#pragma once

#include <cstdint>
#include <span>

#include "platform/File.h"

namespace arkwell {

class TByteSource {
 public:
  virtual ~TByteSource() = default;
  virtual std::uint64_t Size() = 0;
  // Reads exactly data.size() bytes at offset, which the caller keeps within
  // Size(); raises EInOutError on failure. Several threads may read at once.
  virtual void ReadAt(std::uint64_t offset, std::span<std::uint8_t> data) = 0;
};

// Bytes held in memory (not owned).
class TMemorySource final : public TByteSource {
 public:
  explicit TMemorySource(std::span<const std::uint8_t> bytes) : Bytes_(bytes) {}
  std::uint64_t Size() override { return Bytes_.size(); }
  void ReadAt(std::uint64_t offset, std::span<std::uint8_t> data) override;

 private:
  std::span<const std::uint8_t> Bytes_;
};

// An open file (not owned).
class TFileSource final : public TByteSource {
 public:
  explicit TFileSource(platform::TFile& file) : File_(file), Size_(file.Size()) {}
  std::uint64_t Size() override { return Size_; }
  void ReadAt(std::uint64_t offset, std::span<std::uint8_t> data) override {
    File_.ReadAt(offset, data);
  }

 private:
  platform::TFile& File_;
  std::uint64_t Size_;
};

}  // namespace arkwell
