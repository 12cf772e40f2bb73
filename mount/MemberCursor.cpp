// A member's bytes at a position, streamed from its start.
#include "mount/MemberCursor.h"

#include <algorithm>
#include <cstring>

namespace arkwell::mount {

namespace {

struct TWindow {
  std::uint64_t Skip;  // bytes before the range still to pass
  std::span<std::uint8_t> Left;
};

int TakeWindow(void* context, const void* data, std::size_t size) {
  auto& window = *static_cast<TWindow*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  const std::size_t skipped = static_cast<std::size_t>(std::min<std::uint64_t>(window.Skip, size));
  window.Skip -= skipped;
  const std::size_t taken = std::min(size - skipped, window.Left.size());
  std::memcpy(window.Left.data(), bytes + skipped, taken);
  window.Left = window.Left.subspan(taken);
  return window.Left.empty() ? 1 : 0;
}

}  // namespace

int TMemberCursor::Read(std::uint64_t position, std::span<std::uint8_t> bytes) {
  if (bytes.empty()) return ARKWELL_OK;
  TWindow window{position, bytes};
  const int result = arkwell_reader_stream(&Reader_, Index_, TakeWindow, &window);
  return result == ARKWELL_ERROR_STOPPED ? ARKWELL_OK : result;
}

}  // namespace arkwell::mount
