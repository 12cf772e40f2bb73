// Random reads in one large member through libarkwell's pull reading:
// 10,000 times arkwell_member_seek to a random offset and arkwell_member_read
// of 4 KiB, on one handle, in a 100 MB stored scrambled member and in a
// 100 MB compressed one. Not a test: bench/member-seek.sh runs it and
// bench/README.md keeps the figures.
//
//   MemberSeek <scratch directory> [megabytes, default 100] [reads, default 10000]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "arkwell/arkwell.h"

namespace {

using TClock = std::chrono::steady_clock;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "MemberSeek: %s: %s\n", what, arkwell_last_error());
  std::exit(1);
}

// Bytes that do not compress: the stored member.
std::vector<char> Noise(std::size_t size) {
  std::vector<char> bytes(size);
  std::uint64_t state = 88172645463325252ull;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;  // xorshift64
    byte = static_cast<char>(state >> 56);
  }
  return bytes;
}

// Lines of text that deflate about as source text does (a third or so).
std::vector<char> Text(std::size_t size) {
  static const char* const kWords[] = {"int",  "return", "const",   "value", "index", "buffer",
                                       "size", "member", "archive", "read",  "if",    "for"};
  std::vector<char> bytes;
  bytes.reserve(size + 64);
  std::uint32_t state = 1;
  while (bytes.size() < size) {
    state = state * 1664525u + 1013904223u;
    const std::string line = std::string(state >> 29, ' ') + kWords[(state >> 8) % 12] + " " +
                             kWords[(state >> 16) % 12] + " = " + std::to_string(state % 9973) +
                             ";\n";
    bytes.insert(bytes.end(), line.begin(), line.end());
  }
  bytes.resize(size);
  return bytes;
}

struct TResult {
  double FirstSeconds;  // the first read at the farthest offset, from a fresh handle
  double MeanMicroseconds;
  double P99Microseconds;
};

// reads seeks and 4 KiB reads at random offsets, checked against want.
TResult Measure(arkwell_reader* reader, const std::vector<char>& want, int reads) {
  arkwell_member* member = nullptr;
  if (arkwell_member_open(reader, 0, &member) != ARKWELL_OK) Fail("open the member");
  std::vector<char> buffer(4096);
  std::size_t done = 0;
  const auto read = [&](std::uint64_t at) {
    if (arkwell_member_seek(member, at) != ARKWELL_OK) Fail("seek");
    if (arkwell_member_read(member, buffer.data(), buffer.size(), &done) != ARKWELL_OK)
      Fail("read");
    if (!std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(done),
                    want.begin() + static_cast<std::ptrdiff_t>(at))) {
      std::fprintf(stderr, "MemberSeek: other bytes at %llu\n",
                   static_cast<unsigned long long>(at));
      std::exit(1);
    }
  };
  const auto start = TClock::now();
  read(want.size() - buffer.size());
  const double first = std::chrono::duration<double>(TClock::now() - start).count();
  std::vector<double> times;
  std::uint64_t state = 12345;
  for (int i = 0; i < reads; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const std::uint64_t at = (state >> 11) % (want.size() - buffer.size());
    const auto before = TClock::now();
    read(at);
    times.push_back(std::chrono::duration<double, std::micro>(TClock::now() - before).count());
  }
  arkwell_member_close(member);
  double total = 0;
  for (double t : times) total += t;
  std::sort(times.begin(), times.end());
  return {first, total / static_cast<double>(times.size()),
          times[static_cast<std::size_t>(static_cast<double>(times.size()) * 0.99)]};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: MemberSeek <scratch directory> [megabytes] [reads]\n");
    return 2;
  }
  const std::string scratch = argv[1];
  const std::size_t size = (argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 100) * 1000 * 1000;
  const int reads = argc > 3 ? std::atoi(argv[3]) : 10000;
  struct TCase {
    const char* Name;
    unsigned Options;
    std::vector<char> Bytes;
  };
  TCase cases[] = {{"stored scrambled", ARKWELL_SCRAMBLE, Noise(size)},
                   {"compressed", ARKWELL_COMPRESS, Text(size)}};
  std::printf(
      "| member (%zu MB) | stored bytes | first read at the end | mean of %d | 99th percentile |\n",
      size / 1000000, reads);
  std::printf("|---|--:|--:|--:|--:|\n");
  for (TCase& c : cases) {
    const std::string path = scratch + "/member-seek.apk";
    arkwell_writer* writer = nullptr;
    if (arkwell_writer_create(path.c_str(), 3, c.Options, &writer) != ARKWELL_OK) Fail("create");
    if (arkwell_writer_add(writer, "member", c.Bytes.data(), c.Bytes.size()) != ARKWELL_OK) {
      Fail("add");
    }
    if (arkwell_writer_finish(writer) != ARKWELL_OK) Fail("finish");
    arkwell_reader* reader = nullptr;
    if (arkwell_reader_open(path.c_str(), &reader) != ARKWELL_OK) Fail("open");
    arkwell_entry entry;
    if (arkwell_reader_entry(reader, 0, &entry) != ARKWELL_OK) Fail("entry");
    const TResult result = Measure(reader, c.Bytes, reads);
    std::printf("| %s | %u | %.3f s | %.1f µs | %.1f µs |\n", c.Name, entry.stored_size,
                result.FirstSeconds, result.MeanMicroseconds, result.P99Microseconds);
    arkwell_reader_close(reader);
    std::remove(path.c_str());
  }
  return 0;
}
