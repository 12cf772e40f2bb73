// The deflate settings of every stream the archiver writes.
#pragma once

namespace arkwell {

inline constexpr int kDeflateLevel = 9;
inline constexpr int kDeflateWindowBits = 15;  // 32 KiB window
inline constexpr int kDeflateMemoryLevel = 8;

}  // namespace arkwell
