// Times reads of one size at random page-aligned offsets of a file, each on
// its own, and prints the median and the 10th and 90th percentiles in
// microseconds. The kernel is told the access is random, so that it reads
// no more than asked around each offset.
// Usage: RandomReads <file> <count> <bytes> <seed>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: RandomReads <file> <count> <bytes> <seed>\n");
    return 2;
  }
  const int file = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat status {};
  if (file < 0 || ::fstat(file, &status) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  const std::size_t count = std::strtoul(argv[2], nullptr, 10);
  const std::size_t bytes = std::strtoul(argv[3], nullptr, 10);
  ::posix_fadvise(file, 0, 0, POSIX_FADV_RANDOM);
  std::mt19937_64 random(std::strtoull(argv[4], nullptr, 10));
  const std::uint64_t pages = (static_cast<std::uint64_t>(status.st_size) - bytes) / 4096;
  std::vector<char> buffer(bytes);
  std::vector<double> micros;
  micros.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const off_t offset = static_cast<off_t>(random() % (pages + 1) * 4096);
    const auto start = std::chrono::steady_clock::now();
    if (::pread(file, buffer.data(), bytes, offset) != static_cast<ssize_t>(bytes)) {
      std::perror("pread");
      return 1;
    }
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(micros.begin(), micros.end());
  std::printf("median %.1f p10 %.1f p90 %.1f\n", micros[count / 2], micros[count / 10],
              micros[count * 9 / 10]);
  return 0;
}
