// Standard output through a buffer, for both hosts.
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "platform/Console.h"
#include "platform/Errors.h"
#include "platform/HostConsole.h"

namespace arkwell::platform {

namespace {

// A run's lines go out in writes of about this size rather than one a line.
constexpr std::size_t kOutputBuffer = 64 * 1024;

std::span<const std::uint8_t> BytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The host's standard streams.
class THostStreams final : public TConsoleSink {
 public:
  void WriteOutput(std::span<const std::uint8_t> data) override { host::WriteStandardOutput(data); }
  bool OutputIsTerminal() override { return host::StandardOutputIsTerminal(); }
  void WriteErrorText(std::string_view text) override { host::WriteStandardError(text); }
};

class TStandardOutput {
 public:
  TStandardOutput() : Sink_(&HostStreams_) {}

  void Gather() {
    std::lock_guard lock(Mutex_);
    Gathering_ = !Sink_->OutputIsTerminal();
  }

  TConsoleSink* Replace(TConsoleSink* sink) {
    std::lock_guard lock(Mutex_);
    TConsoleSink* before = Sink_ == &HostStreams_ ? nullptr : Sink_;
    Sink_ = sink != nullptr ? sink : &HostStreams_;
    Gathering_ = false;
    Buffer_.clear();
    Failure_ = nullptr;
    return before;
  }

  void WriteLine(std::string_view text) {
    std::lock_guard lock(Mutex_);
    RaiseKeptFailure();
    Buffer_ += text;
    Buffer_ += '\n';
    if (!Gathering_ || Buffer_.size() >= kOutputBuffer) FlushLocked();
  }

  void Write(std::span<const std::uint8_t> data) {
    std::lock_guard lock(Mutex_);
    RaiseKeptFailure();
    FlushLocked();
    Sink_->WriteOutput(data);
  }

  void Flush() {
    std::lock_guard lock(Mutex_);
    RaiseKeptFailure();
    FlushLocked();
  }

  void WriteError(std::string_view text) {
    std::lock_guard lock(Mutex_);
    try {
      FlushLocked();
    } catch (const EError&) {
      Failure_ = std::current_exception();  // not lost: the next write raises it
    }
    Sink_->WriteErrorText(text);
  }

 private:
  // Empties the buffer whatever the write does, so that a failed write is
  // reported once.
  void FlushLocked() {
    if (Buffer_.empty()) return;
    struct TEmptied {
      std::string& Text;
      ~TEmptied() { Text.clear(); }
    } emptied{Buffer_};
    Sink_->WriteOutput(BytesOf(Buffer_));
  }

  void RaiseKeptFailure() {
    if (Failure_) std::rethrow_exception(std::exchange(Failure_, nullptr));
  }

  THostStreams HostStreams_;
  std::mutex Mutex_;
  TConsoleSink* Sink_;  // guarded by Mutex_, like everything below
  bool Gathering_ = false;
  std::string Buffer_;
  std::exception_ptr Failure_;  // of the lines written before a report
};

TStandardOutput& StandardOutput() {
  static TStandardOutput output;
  return output;
}

}  // namespace

TConsoleSink* ReplaceConsoleSink(TConsoleSink* sink) {
  return StandardOutput().Replace(sink);
}

void GatherOutputLines() {
  StandardOutput().Gather();
}

void WriteLine(std::string_view text) {
  StandardOutput().WriteLine(text);
}

void WriteOut(std::span<const std::uint8_t> data) {
  StandardOutput().Write(data);
}

void FlushOutput() {
  StandardOutput().Flush();
}

void WriteError(std::string_view text) {
  StandardOutput().WriteError(text);
}

}  // namespace arkwell::platform
