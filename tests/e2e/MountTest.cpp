// arkwell-mount end to end: archives of both generations mounted with every
// option and compared with their trees, reads at random ranges, a damaged
// member, writes refused, names left out, the refusals before anything is
// mounted, and the ends of a mount. Mounting needs root and /dev/fuse; the
// cases that mount skip without them. Every mount is taken down by the test
// that made it, however it ends, and a mount in the foreground is a child
// that gets SIGTERM (which unmounts) if the test process dies first.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/ArchiveImage.h"
#include "support/HostFaults.h"
#include "support/Programs.h"
#include "support/TestData.h"
#include "support/TestSupport.h"

namespace arkwell::test {
namespace {

using namespace std::chrono_literals;

// The cases run arkwell-mount as a separate process and judge it from outside, by ordinary file
// calls on the mount point, its exit status and its output. Archives come from the real archivers
// where a whole tree is compared, and are built in memory where names or damage must be exact.
// Most cases hold a TForegroundMount, which forks the program, waits for the mount and takes it
// down when it leaves scope. It has to be declared after the scratch directory, so that the
// unmount comes before the directory is removed. Background cases find the daemon through /proc
// instead.
const std::string kMount = ARKWELL_MOUNT_PATH;
constexpr auto kPatience = 60s;  // for a mount to come up or go, under a sanitizer too

// Why this machine cannot mount, or "" when it can.
std::string CannotMount() {
  // The first requirement found missing becomes the text of the skip message.
  if (::geteuid() != 0) return "mounting needs root";
  if (::access("/dev/fuse", F_OK) != 0) return "/dev/fuse is missing";
  if (::access("/usr/bin/fusermount3", X_OK) != 0 && ::access("/bin/fusermount3", X_OK) != 0) {
    return "fusermount3 is not installed";
  }
  return "";
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and a
// helper would only leave itself. The do-while makes the use a single statement.
#define SKIP_UNLESS_MOUNTABLE()                                                   \
  do {                                                                            \
    if (const std::string why = CannotMount(); !why.empty()) GTEST_SKIP() << why; \
  } while (false)

bool IsMountPoint(const fs::path& path) {
  // A mounted file system has a device number of its own, so a mount point differs from its parent
  // directory in st_dev. If either stat fails the answer is false, which makes a missing path
  // count as not mounted. The path needs a parent part: for a bare name the parent is empty and
  // its stat fails.
  struct stat above {
  }, at{};
  return ::stat(path.c_str(), &at) == 0 && ::stat(path.parent_path().c_str(), &above) == 0 &&
         at.st_dev != above.st_dev;
}

// Polls until done() holds or the patience runs out.
bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  // The condition is tested before the clock, so one that already holds costs no sleep, and one
  // that comes true during the last sleep still counts.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// A process's exit status once it has ended, -1 for a signal; nullopt while
// it runs.
std::optional<int> Ended(pid_t pid) {
  int status = 0;
  const pid_t got = ::waitpid(pid, &status, WNOHANG);
  // waitpid gives 0 while the child runs and -1 when pid is no child or was collected before; both
  // come back as nullopt. A status can therefore be had just once, and a caller that got it must
  // forget the pid.
  if (got != pid) return std::nullopt;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Takes down whatever is mounted at path and ends pid if it still runs.
void TearDownMount(const fs::path& path, pid_t pid) {
  // MNT_DETACH takes the mount out of the tree even while a file in it is open, as it may be after
  // a failed assertion.
  if (IsMountPoint(path)) ::umount2(path.c_str(), MNT_DETACH);
  // A pid of -1 means there is no process to end. Ended also collects a child that has already
  // finished, so no zombie is left.
  if (pid > 0 && !Ended(pid)) {
    // With its mount gone the program should end by itself, so it gets the full patience before
    // SIGKILL. A failing kill with signal 0 means that the pid no longer exists, and the wait
    // stops there too.
    if (!WaitFor([&] { return ::kill(pid, 0) != 0 || Ended(pid).has_value(); })) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
}

// arkwell-mount -f as a child in the mount point's parent directory,
// standard error to a file; the mount is up once Started() is true.
class TForegroundMount {
 public:
  // Forks the program and returns when the mount is up, the child has ended or the patience has
  // run out. Nothing is thrown or asserted for a failed start, so a test checks Started() first
  // and prints Err() if it is false.
  TForegroundMount(const fs::path& archive, const fs::path& point,
                   const std::vector<std::string>& options = {})
      : Point_(point), ErrPath_(point.string() + ".err") {
    // The options stand directly before the archive, so a caller can close them with "--" as the
    // last one.
    std::vector<std::string> command = {kMount, "-f"};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back(archive.string());
    command.push_back(point.string());
    // These pointers lead into the strings of command, which must stay alive and unchanged until
    // the exec.
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    // Nothing is allocated between fork and exec.
    const std::string directory = Point_.parent_path().string();
    // Taken before the fork so that the child can tell whether its parent is still the same
    // process.
    const pid_t parent = ::getpid();
    Pid_ = ::fork();
    if (Pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      // If the parent died before prctl took effect, no signal would ever come and the mount would
      // outlive the test. A changed parent id shows that case.
      if (::getppid() != parent) ::_exit(125);
      // Both descriptors close at the exec, but the copies that dup2 makes on 0, 1 and 2 do not
      // inherit the flag and stay open for the program.
      const int err = ::open(ErrPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(err, 2);
      // A relative archive name is looked up from here, beside the mount point. The codes 125, 126
      // and 127 tell which step failed before the program ran.
      if (::chdir(directory.c_str()) != 0) ::_exit(126);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    // The wait ends in two ways, by the mount appearing or by the child's end. The second sets
    // Pid_ to -1, which makes Started_ false through the last condition and keeps the destructor
    // from waiting for a child already collected.
    Started_ = WaitFor([&] {
                 if (IsMountPoint(Point_)) return true;
                 if (auto status = Ended(Pid_)) {
                   Pid_ = -1;
                   return true;
                 }
                 return false;
               }) &&
               Pid_ > 0;
  }
  ~TForegroundMount() { TearDownMount(Point_, Pid_); }
  // A copy would take down the same mount and wait for the same child a second time.
  TForegroundMount(const TForegroundMount&) = delete;
  TForegroundMount& operator=(const TForegroundMount&) = delete;

  bool Started() const { return Started_; }
  pid_t Pid() const { return Pid_; }
  std::string Err() const { return ReadFile(ErrPath_); }

  // Waits for the program to end: its exit status, -1 for a signal, -2 when
  // it does not end in time.
  int WaitForEnd() {
    // On a timeout Pid_ is kept, so the destructor can still end the process.
    std::optional<int> status;
    if (!WaitFor([&] { return (status = Ended(Pid_)).has_value(); })) return -2;
    // The child has been collected and the kernel may give its number to another process, so the
    // destructor must not use it.
    Pid_ = -1;
    return *status;
  }

 private:
  fs::path Point_;
  // The report file is a sibling of the mount point, such as mnt.err beside mnt, so the mount does
  // not cover it.
  std::string ErrPath_;
  pid_t Pid_ = -1;
  bool Started_ = false;
};

// The tree every mount case archives: nested levels, an empty file, text
// and noise over several of the mount's 64 KiB pieces, small files.
void MakeTree(const fs::path& root) {
  // The sizes are chosen around the 65536-byte piece: text.txt has 307217 bytes, four pieces and
  // 45073 bytes more, noise.bin has 204805, three pieces and 8197 more, and piece.bin is exactly
  // one.
  WriteFile(root / "top.txt", "top\n");
  WriteFile(root / "empty", "");
  WriteFile(root / "sub" / "text.txt", Text(TextBytes(300 * 1024 + 17, 1)));
  WriteFile(root / "sub" / "deeper" / "noise.bin", Text(NoiseBytes(200 * 1024 + 5, 2)));
  WriteFile(root / "sub" / "deeper" / "one", "1");
  WriteFile(root / "other" / "piece.bin", Text(NoiseBytes(64 * 1024, 3)));
  fs::create_directories(root / "other" / "hollow");
}

TRunResult RunCommand(const std::vector<std::string>& command, const fs::path& cwd) {
  // The first word is the program and the rest its arguments, so the list must not be empty.
  return RunProgram(command.front(), {command.begin() + 1, command.end()}, cwd);
}

// n bytes of path from offset, read with pread.
std::string ReadRange(const fs::path& path, std::uint64_t offset, std::size_t n) {
  // A failure is returned as text in place of the bytes. It does not match the expected contents,
  // so callers need no separate error check.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "open failed: " + std::string(std::strerror(errno));
  std::string bytes(n, '\0');
  std::size_t done = 0;
  // pread may give fewer bytes than asked, so the loop goes on until n bytes are there or a read
  // of 0 marks the end of the file. Ten bytes from offset 2 of "top\n" give the two bytes "p\n".
  while (done < n) {
    const ssize_t got =
        ::pread(fd, bytes.data() + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      ::close(fd);
      return "pread failed: " + std::string(std::strerror(errno));
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  bytes.resize(done);
  return bytes;
}

// The errno of a failed open, or 0 when it succeeds, so a call that should have been refused shows
// up as 0. The mode matters only with O_CREAT.
int OpenError(const fs::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ::close(fd);
    return 0;
  }
  return errno;
}

struct TMountCase {
  TProgram Program;
  TOptions Options;
  std::vector<std::string> MountOptions;
};

// GoogleTest finds this by argument-dependent lookup and prints the case by name in messages;
// without it the parameter would be shown as raw bytes.
void PrintTo(const TMountCase& c, std::ostream* out) {
  *out << c.Program.Name << " " << c.Options.Name;
}

// Each archive with one of the mount's option sets, so that every option
// meets both generations and compressed and scrambled members.
std::vector<TMountCase> MountCases() {
  const std::vector<std::vector<std::string>> mountOptions = {
      {}, {"-o", "cache=0"}, {"-o", "cache=256K"}, {"-ocache=1M"}};
  std::vector<TMountCase> cases;
  std::size_t next = 0;
  for (const TProgram& program : Programs()) {
    for (const TOptions& options : OptionCombinations()) {
      // The four option sets are dealt out in turn over the archives: the first case gets the
      // first set, the fifth case gets it again. The last set is written as one word, so the
      // joined form of -o is used too.
      cases.push_back({program, options, mountOptions[next++ % mountOptions.size()]});
    }
  }
  return cases;
}

class MountTree : public ::testing::TestWithParam<TMountCase> {};

TEST_P(MountTree, ShowsTheArchivedTreeAndReadsAnyRange) {
  SKIP_UNLESS_MOUNTABLE();
  const TMountCase& c = GetParam();
  TScratchDir scratch;
  MakeTree(scratch / "tree");
  const TRunResult archived =
      RunProgram(c.Program.Path, CommandLine(c.Options, "a.apk", "tree"), scratch.Path());
  ASSERT_EQ(archived.ExitStatus, 0) << archived.Err;
  fs::create_directory(scratch / "mnt");
  TForegroundMount mount(scratch / "a.apk", scratch / "mnt", c.MountOptions);
  ASSERT_TRUE(mount.Started()) << mount.Err();
  EXPECT_EQ(mount.Err(), "");

  // The whole tree, contents and shape (the empty directory is no member,
  // so it is not there).
  fs::remove(scratch / "tree" / "other" / "hollow");
  const TRunResult diff = RunCommand({"diff", "-r", "tree", "mnt"}, scratch.Path());
  EXPECT_EQ(diff.ExitStatus, 0) << diff.Out << diff.Err;

  // Modes, owner, time and sizes.
  struct stat archive {
  }, file{}, directory{};
  ASSERT_EQ(::stat((scratch / "a.apk").c_str(), &archive), 0);
  ASSERT_EQ(::stat((scratch / "mnt" / "sub" / "text.txt").c_str(), &file), 0);
  ASSERT_EQ(::stat((scratch / "mnt" / "sub").c_str(), &directory), 0);
  EXPECT_EQ(file.st_mode, S_IFREG | 0444);
  EXPECT_EQ(directory.st_mode, S_IFDIR | 0555);
  EXPECT_EQ(directory.st_nlink, 3u);  // itself, its entry above, deeper/..
  EXPECT_EQ(file.st_size, 300 * 1024 + 17);
  EXPECT_EQ(file.st_uid, ::getuid());
  EXPECT_EQ(file.st_gid, ::getgid());
  // The member's time is that of the archive file itself, compared down to the nanosecond.
  EXPECT_EQ(file.st_mtim.tv_sec, archive.st_mtim.tv_sec);
  EXPECT_EQ(file.st_mtim.tv_nsec, archive.st_mtim.tv_nsec);

  // Ranges of every size, across pieces and the end, on four threads at
  // once; each thread goes its own way through the files.
  const std::vector<std::string> names = {"sub/text.txt", "sub/deeper/noise.bin", "other/piece.bin",
                                          "top.txt"};
  std::map<std::string, std::string> original;
  // Filled completely before the threads start. Their operator[] then just finds existing keys; an
  // insertion there would be a data race on the map.
  for (const std::string& name : names) original[name] = ReadFile(scratch / "tree" / name);
  // Each thread writes only to its own slot, so no lock is needed, and the slots are checked after
  // the joins.
  std::vector<std::string> failures(4);
  std::vector<std::thread> readers;
  for (unsigned t = 0; t < failures.size(); ++t) {
    readers.emplace_back([&, t] {
      // The thread's number is the seed, so a failing range comes up again in the next run.
      std::mt19937 random(t);
      for (int i = 0; i < 60; ++i) {
        // Thread t starts at file t and moves one file on in each round: thread 1 begins with
        // noise.bin and reaches text.txt in its fourth round.
        const std::string& name = names[(t + static_cast<unsigned>(i)) % names.size()];
        const std::string& bytes = original[name];
        // The modulus is two above the size, so an offset can also be the size itself or one past
        // it, and reads at and beyond the end are covered.
        const std::uint64_t offset = random() % (bytes.size() + 2);
        // Every third read can be up to 199999 bytes long and so span several pieces; the others
        // stay below 9000 and cross one border at most. A length of 0 can come up as well.
        const std::size_t length = random() % (i % 3 == 0 ? 200000 : 9000);
        const std::string want =
            offset >= bytes.size() ? "" : bytes.substr(static_cast<std::size_t>(offset), length);
        if (ReadRange(scratch / "mnt" / name, offset, length) != want) {
          failures[t] = name + " at " + std::to_string(offset) + ", " + std::to_string(length);
          return;
        }
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
}

INSTANTIATE_TEST_SUITE_P(EveryArchive, MountTree, ::testing::ValuesIn(MountCases()),
                         [](const ::testing::TestParamInfo<TMountCase>& param) {
                           return param.param.Program.Name + "_" + param.param.Options.Name;
                         });

// Writes an archive image to path.
void WriteImage(const fs::path& path, const TBuffer& image) {
  WriteFile(path, Text(image));
}

TEST(Mount, DamagedMemberFailsOpenWithEioWhileTheOthersRead) {
  SKIP_UNLESS_MOUNTABLE();
  TScratchDir scratch;
  const std::string big = Text(TextBytes(400 * 1024, 4));
  TArchiveParts parts = MakeArchiveParts(
      TFormatGeneration::Three, {{"good.txt", big, true, true},
                                 {"bad-stored.bin", Text(NoiseBytes(5000, 5)), false, true},
                                 {"bad-deflated.txt", Text(TextBytes(90000, 6)), true, false},
                                 {"small.txt", "small\n", false, false}});
  // Bit 1 of Flags marks a compressed member. If this one were stored plain, both damaged members
  // would go the same way and no damaged deflate data would be read.
  ASSERT_TRUE(parts.Entries[2].Flags & 2u) << "the third member must be stored compressed";
  parts.Stored[1][100] ^= 0x01;  // one bit: the CRC-32 no longer holds
  parts.Stored[2][parts.Stored[2].size() / 2] ^= 0x40;
  WriteImage(scratch / "a.apk", JoinArchive(parts));
  fs::create_directory(scratch / "mnt");
  TForegroundMount mount(scratch / "a.apk", scratch / "mnt");
  ASSERT_TRUE(mount.Started()) << mount.Err();

  // A good member open and half read before, and read on after.
  const int good = ::open((scratch / "mnt" / "good.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(good, 0);
  std::string head(200 * 1024, '\0');
  // Exactly half of the 400 KiB is read before the damaged members are opened, and the rest after,
  // so a failed open must not disturb a descriptor already in use.
  ASSERT_EQ(::pread(good, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
  for (int attempt = 0; attempt < 2; ++attempt) {  // the verdict is kept
    EXPECT_EQ(OpenError(scratch / "mnt" / "bad-stored.bin", O_RDONLY), EIO);
    EXPECT_EQ(OpenError(scratch / "mnt" / "bad-deflated.txt", O_RDONLY), EIO);
  }
  std::string tail(big.size() - head.size(), '\0');
  ASSERT_EQ(::pread(good, tail.data(), tail.size(), static_cast<off_t>(head.size())),
            static_cast<ssize_t>(tail.size()));
  ::close(good);
  EXPECT_EQ(head + tail, big);
  EXPECT_EQ(ReadFile(scratch / "mnt" / "small.txt"), "small\n");
  // Still listed, with its size.
  EXPECT_EQ(fs::file_size(scratch / "mnt" / "bad-stored.bin"), 5000u);
}

TEST(Mount, WritesFailWithErofs) {
  SKIP_UNLESS_MOUNTABLE();
  TScratchDir scratch;
  // The second member puts a file into d, so a mkdir, a rename or an rmdir meets a tree with a
  // directory that is not empty.
  WriteImage(scratch / "a.apk",
             BuildArchiveImage(TFormatGeneration::Two, {{"f.txt", "file\n"}, {"d\\g", "g"}}));
  fs::create_directory(scratch / "mnt");
  TForegroundMount mount(scratch / "a.apk", scratch / "mnt");
  ASSERT_TRUE(mount.Started()) << mount.Err();
  const fs::path m = scratch / "mnt";
  const std::string f = (m / "f.txt").string(), d = (m / "d").string(), n = (m / "new").string();
  // Each call gives 0 on success and errno otherwise. A write that went through would thus show as
  // 0 against EROFS, and another refusal, such as ENOTEMPTY for the rmdir, fails the check as
  // well.
  const std::vector<std::pair<std::string, std::function<int()>>> writes = {
      {"open for writing", [&] { return OpenError(f, O_WRONLY); }},
      {"open for reading and writing", [&] { return OpenError(f, O_RDWR); }},
      {"open truncating", [&] { return OpenError(f, O_RDONLY | O_TRUNC); }},
      {"create", [&] { return OpenError(n, O_WRONLY | O_CREAT); }},
      {"mkdir", [&] { return ::mkdir(n.c_str(), 0755) == 0 ? 0 : errno; }},
      {"rename", [&] { return ::rename(f.c_str(), n.c_str()) == 0 ? 0 : errno; }},
      {"unlink", [&] { return ::unlink(f.c_str()) == 0 ? 0 : errno; }},
      {"rmdir", [&] { return ::rmdir(d.c_str()) == 0 ? 0 : errno; }},
      {"chmod", [&] { return ::chmod(f.c_str(), 0644) == 0 ? 0 : errno; }},
      {"chown", [&] { return ::chown(f.c_str(), 1, 1) == 0 ? 0 : errno; }},
      {"truncate", [&] { return ::truncate(f.c_str(), 0) == 0 ? 0 : errno; }},
      {"utimes", [&] { return ::utimes(f.c_str(), nullptr) == 0 ? 0 : errno; }},
      {"symlink", [&] { return ::symlink("f.txt", n.c_str()) == 0 ? 0 : errno; }},
      {"link", [&] { return ::link(f.c_str(), n.c_str()) == 0 ? 0 : errno; }},
  };
  for (const auto& [name, write] : writes) EXPECT_EQ(write(), EROFS) << name;
  EXPECT_EQ(ReadFile(f), "file\n");
  EXPECT_FALSE(fs::exists(n));
}

TEST(Mount, LeavesOutRefusedAndCollidingNamesAndCountsThem) {
  SKIP_UNLESS_MOUNTABLE();
  TScratchDir scratch;
  // File names on Linux hold at most 255 bytes, so this level is one too long, while the name of
  // 255 bytes below must be kept.
  const std::string longLevel(256, 'x');
  WriteImage(scratch / "a.apk",
             BuildArchiveImage(TFormatGeneration::Three,
                               {
                                   {"kept.txt", "kept"},
                                   {"a\\..\\b", "dotdot"},             // refused
                                   {"\\lead", "leading backslash"},    // refused
                                   {"e\\\\f", "empty level"},          // refused
                                   {"s/t", "slash"},                   // refused
                                   {"p\\.Arkwell-Partial-1", "temp"},  // refused
                                   {longLevel, "too long"},            // refused
                                   {std::string(255, 'y'), "longest"},
                                   {"C:x", "a drive is a name here"},
                                   {"ctl\x01", "control byte"},
                                   {"d\\f", "in d"},
                                   {"d", "file over the directory d"},  // collides
                                   {"g", "file g"},
                                   {"g\\h", "below the file g"},  // collides
                               }));
  fs::create_directory(scratch / "mnt");
  TForegroundMount mount(scratch / "a.apk", scratch / "mnt");
  ASSERT_TRUE(mount.Started()) << mount.Err();
  // Of the 14 members six are refused and two collide, which leaves the six expected below. The
  // earlier member wins: d\f has made d a directory before the file d comes, and the file g is
  // there before g\h.
  EXPECT_EQ(mount.Err(),
            "arkwell-mount: 8 members left out: 6 with a name this system refuses, 2 at a path "
            "an earlier member holds\n");
  std::map<std::string, std::string> expected = {{"kept.txt", "kept"},
                                                 {std::string(255, 'y'), "longest"},
                                                 {"C:x", "a drive is a name here"},
                                                 {"ctl\x01", "control byte"},
                                                 {"d\\f", "in d"},
                                                 {"g", "file g"}};
  EXPECT_EQ(TreeContents(scratch / "mnt"), expected);
  // The names at the top are listed too, directories included, so a refused member must not leave
  // its first level behind, such as a, e or p.
  std::vector<std::string> top;
  for (const auto& entry : fs::directory_iterator(scratch / "mnt")) {
    top.push_back(entry.path().filename().string());
  }
  // A directory is iterated in no fixed order.
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::string>{"C:x", "ctl\x01", "d", "g", "kept.txt",
                                           std::string(255, 'y')}));
}

// The foreground mount ends cleanly on each signal that asks it to.
class MountSignal : public ::testing::TestWithParam<int> {};

TEST_P(MountSignal, UnmountsAndEndsWithStatusZero) {
  SKIP_UNLESS_MOUNTABLE();
  TScratchDir scratch;
  WriteImage(scratch / "a.apk", BuildArchiveImage(TFormatGeneration::Two, {{"f", "f"}}));
  fs::create_directory(scratch / "mnt");
  TForegroundMount mount(scratch / "a.apk", scratch / "mnt");
  ASSERT_TRUE(mount.Started()) << mount.Err();
  // One read before the signal makes sure that the mount has really served a file.
  EXPECT_EQ(ReadFile(scratch / "mnt" / "f"), "f");
  ASSERT_EQ(::kill(mount.Pid(), GetParam()), 0);
  // WaitForEnd gives -1 for a process killed by the signal, so 0 means that the program handled it
  // and left normally.
  EXPECT_EQ(mount.WaitForEnd(), 0) << mount.Err();
  EXPECT_FALSE(IsMountPoint(scratch / "mnt"));
  EXPECT_EQ(mount.Err(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, MountSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& param) {
                           // This gives INT, TERM and HUP, which are valid as parts of a test
                           // name.
                           return std::string(sigabbrev_np(param.param));
                         });

TEST(Mount, FusermountEndsTheMountInTheForeground) {
  SKIP_UNLESS_MOUNTABLE();
  TScratchDir scratch;
  WriteImage(scratch / "a.apk", BuildArchiveImage(TFormatGeneration::Two, {{"f", "f"}}));
  fs::create_directory(scratch / "mnt");
  TForegroundMount mount(scratch / "a.apk", scratch / "mnt");
  ASSERT_TRUE(mount.Started()) << mount.Err();
  // No signal is sent here: the program has to notice by itself that its mount is gone, and end
  // with status 0.
  const TRunResult unmount = RunCommand({"fusermount3", "-u", "mnt"}, scratch.Path());
  EXPECT_EQ(unmount.ExitStatus, 0) << unmount.Err;
  EXPECT_EQ(mount.WaitForEnd(), 0) << mount.Err();
  EXPECT_FALSE(IsMountPoint(scratch / "mnt"));
}

// The children of this process named arkwell-mount.
std::vector<pid_t> MountChildren() {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Among the entries of /proc, those made of digits alone are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The name in parentheses may itself hold spaces or parentheses, so the fields are counted
    // from the last closing one. In "42 (arkwell-mount) S 7" the state is S and the parent 7.
    const std::size_t close = line.rfind(')');
    // A process that ended after the listing gives an empty line and is passed over. The kernel
    // cuts names to 15 bytes, which the 13 of arkwell-mount fit into.
    if (close == std::string::npos || line.find("(arkwell-mount)") == std::string::npos) continue;
    char state = 0;
    long parent = 0;
    std::istringstream(line.substr(close + 1)) >> state >> parent;
    if (parent == ::getpid()) found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

// How a mount in the background is ended: fusermount3 -u, or SIGTERM to
// its process, which must unmount the mount point it was given relative to
// the directory it started in, though it serves from "/".
enum class TEnd { Fusermount, Terminate };

class MountInTheBackground : public ::testing::TestWithParam<TEnd> {};

TEST_P(MountInTheBackground, ReturnsOnceReadyAndEndsCleanly) {
  SKIP_UNLESS_MOUNTABLE();
  // The mount's daemon, orphaned when the program returns, becomes this
  // process's child, so that the test can see it end.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  TScratchDir scratch;
  WriteImage(scratch / "a.apk",
             BuildArchiveImage(TFormatGeneration::Three, {{"d\\f", "contents"}}));
  fs::create_directory(scratch / "mnt");
  const TRunResult run = RunCommand({kMount, "a.apk", "mnt"}, scratch.Path());
  // Collected before the first assertion on the run, so that the guard below knows the daemons
  // even when that assertion ends the test.
  const std::vector<pid_t> daemons = MountChildren();
  struct TTearDown {
    fs::path Point;
    std::vector<pid_t> Pids;
    ~TTearDown() {
      for (pid_t pid : Pids) TearDownMount(Point, pid);
      // Covers a mount whose daemon was not found among the children. The guard is declared after
      // the scratch directory and so runs before its removal.
      TearDownMount(Point, -1);
      ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
  } tearDown{scratch / "mnt", daemons};
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  EXPECT_EQ(run.Out, "");
  EXPECT_EQ(run.Err, "");
  ASSERT_EQ(daemons.size(), 1u);
  // Ready as the program returns: no waiting here.
  EXPECT_TRUE(IsMountPoint(scratch / "mnt"));
  EXPECT_EQ(ReadFile(scratch / "mnt" / "d" / "f"), "contents");

  if (GetParam() == TEnd::Fusermount) {
    const TRunResult unmount = RunCommand({"fusermount3", "-u", "mnt"}, scratch.Path());
    EXPECT_EQ(unmount.ExitStatus, 0) << unmount.Err;
  } else {
    ASSERT_EQ(::kill(daemons[0], SIGTERM), 0);
  }
  std::optional<int> status;
  EXPECT_TRUE(WaitFor([&] { return (status = Ended(daemons[0])).has_value(); }));
  // After a timeout the optional is still empty and compares unequal to 0, so this fails too.
  EXPECT_EQ(status, 0);
  // The daemon was collected by Ended, and its number may already belong to another process, so
  // the guard must not touch it. The guard still looks for a mount left at the point.
  tearDown.Pids.clear();
  EXPECT_FALSE(IsMountPoint(scratch / "mnt"));
  // An uncollected zombie would still be listed in /proc, so this also shows that no second
  // process was left.
  EXPECT_EQ(MountChildren(), std::vector<pid_t>{});
}

INSTANTIATE_TEST_SUITE_P(Ends, MountInTheBackground,
                         ::testing::Values(TEnd::Fusermount, TEnd::Terminate),
                         [](const ::testing::TestParamInfo<TEnd>& param) {
                           return std::string(param.param == TEnd::Fusermount ? "Fusermount"
                                                                              : "Sigterm");
                         });

// Refusals before anything is mounted: one line on standard error, status
// 1, the mount point untouched.
struct TRefusal {
  // Prepare fills the scratch directory, and Archive and Point are then given to the program as
  // names relative to it. Unprivileged runs the program as another user.
  std::string Name;
  std::function<void(const fs::path& scratch)> Prepare;
  std::string Archive, Point;
  std::string Says;  // part of the line
  bool Unprivileged = false;
};

void PrintTo(const TRefusal& refusal, std::ostream* out) {
  *out << refusal.Name;
}

std::vector<TRefusal> Refusals() {
  const auto archive = [](const fs::path& s) {
    WriteImage(s / "a.apk", BuildArchiveImage(TFormatGeneration::Two, {{"f", "f"}}));
    fs::create_directory(s / "mnt");
  };
  return {
      {"MissingArchive", [](const fs::path& s) { fs::create_directory(s / "mnt"); }, "none.apk",
       "mnt", "none.apk"},
      {"DamagedArchive",
       [](const fs::path& s) {
         TBuffer image = BuildArchiveImage(TFormatGeneration::Two, {{"f", "f"}});
         image.back() ^= 0xFF;  // in the stored directory
         WriteImage(s / "a.apk", image);
         fs::create_directory(s / "mnt");
       },
       "a.apk", "mnt", ""},
      {"NotAnArchive",
       [](const fs::path& s) {
         WriteFile(s / "a.apk", "this is text, not an archive\n");
         fs::create_directory(s / "mnt");
       },
       "a.apk", "mnt", ""},
      {"MissingMountPoint", archive, "a.apk", "nowhere", "nowhere"},
      {"MountPointIsAFile",
       [&](const fs::path& s) {
         archive(s);
         WriteFile(s / "file", "");
       },
       "a.apk", "file", "file"},
      {"MountPointNotEmpty",
       [&](const fs::path& s) {
         archive(s);
         // A name with a leading dot counts as content, so a directory that looks blank in a plain
         // listing is refused as well.
         WriteFile(s / "mnt" / ".hidden", "");
       },
       "a.apk", "mnt", "not an empty directory"},
      {"NoAccessToDevFuse",
       [&](const fs::path& s) {
         archive(s);
         // The other user must be able to pass through the scratch directory and read in it;
         // otherwise the refusal would be about the archive or the mount point and not about the
         // device.
         fs::permissions(s, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
         fs::permissions(s / "mnt", fs::perms::all);
       },
       "a.apk", "mnt", "/dev/fuse", true},
  };
}

class MountRefusal : public ::testing::TestWithParam<TRefusal> {};

TEST_P(MountRefusal, SaysWhyInOneLineAndMountsNothing) {
  const TRefusal& refusal = GetParam();
  std::vector<std::string> prefix;
  std::string program = kMount;
  TScratchDir scratch;
  if (refusal.Unprivileged) {
    if (::access("/dev/fuse", F_OK) != 0) GTEST_SKIP() << "/dev/fuse is missing";
    const TUnprivileged user = UnprivilegedUser();
    if (!user.Unavailable.empty()) GTEST_SKIP() << user.Unavailable;
    prefix = user.Prefix;
    // The program is copied into the scratch directory, since the user may have no way into the
    // directory it was built in.
    program = CopyProgram(kMount, scratch / "bin");
  }
  refusal.Prepare(scratch.Path());
  if (refusal.Unprivileged) {
    // The device must really be closed to that user for the case to mean
    // anything.
    std::vector<std::string> probe = prefix;
    // The probe goes through the same prefix as the real run, so it asks with that user's rights.
    // Status 0 means that the device is both readable and writable, and then no refusal can be
    // expected.
    for (const char* word : {"test", "-r", "/dev/fuse", "-a", "-w", "/dev/fuse"}) {
      probe.push_back(word);
    }
    if (RunCommand(probe, scratch.Path()).ExitStatus == 0) {
      GTEST_SKIP() << "/dev/fuse is open to every user here";
    }
  }
  // With an empty prefix the program itself is the first word; otherwise the prefix starts it as
  // the other user.
  std::vector<std::string> command = prefix;
  command.push_back(program);
  command.push_back(refusal.Archive);
  command.push_back(refusal.Point);
  const TRunResult run = RunCommand(command, scratch.Path());
  EXPECT_EQ(run.ExitStatus, 1);
  EXPECT_EQ(run.Out, "");
  // Counting line feeds also catches a second line, such as the usage, and a report that does not
  // end its line.
  ASSERT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
  EXPECT_TRUE(run.Err.starts_with("arkwell-mount: ")) << run.Err;
  EXPECT_NE(run.Err.find(refusal.Says), std::string::npos) << run.Err;
  // The mount point may be missing or a plain file in some cases, and then there is nothing to
  // look at.
  if (fs::is_directory(scratch / refusal.Point)) {
    EXPECT_FALSE(IsMountPoint(scratch / refusal.Point));
  }
}

INSTANTIATE_TEST_SUITE_P(BeforeMounting, MountRefusal, ::testing::ValuesIn(Refusals()),
                         [](const ::testing::TestParamInfo<TRefusal>& param) {
                           return param.param.Name;
                         });

// Command lines refused with the usage line, status 2, before anything is
// opened.
TEST(Mount, RefusesWrongCommandLinesWithTheUsage) {
  // The directory stays empty, so neither a.apk nor mnt exists. Status 2 and not 1 thus shows that
  // the command line is judged before the archive is looked for.
  TScratchDir scratch;
  // The cache sizes fail for different reasons: no number, an unknown unit, a negative number, a
  // value above the largest 64-bit one (18446744073709551615), and a comma with nothing after it.
  const std::vector<std::vector<std::string>> wrong = {
      {},
      {"a.apk"},
      {"a.apk", "mnt", "more"},
      {"-x", "a.apk", "mnt"},
      {"-o"},
      {"-o", "cache=", "a.apk", "mnt"},
      {"-o", "cache=12X", "a.apk", "mnt"},
      {"-o", "cache=-1", "a.apk", "mnt"},
      {"-o", "cache=99999999999999999999", "a.apk", "mnt"},
      {"-o", "cache=1G,", "a.apk", "mnt"},
      {"-o", "allow_other", "a.apk", "mnt"},
  };
  for (const std::vector<std::string>& arguments : wrong) {
    const TRunResult run = RunProgram(kMount, arguments, scratch.Path());
    std::string shown;
    for (const std::string& word : arguments) shown += " " + word;
    EXPECT_EQ(run.ExitStatus, 2) << shown;
    EXPECT_EQ(run.Out, "") << shown;
    const std::vector<std::string> lines = Lines(run.Err);
    // Fatal, because both lines are indexed below.
    ASSERT_EQ(lines.size(), 2u) << shown << ": " << run.Err;
    EXPECT_TRUE(lines[0].starts_with("arkwell-mount: ")) << shown;
    EXPECT_EQ(lines[1], "usage: arkwell-mount [-f] [-o cache=SIZE] [--] <archive> <mount point>");
  }
  // Asked for, the usage goes to standard output with status 0; after a wrong command line the
  // same text goes to standard error.
  const TRunResult help = RunProgram(kMount, {"--help"}, scratch.Path());
  EXPECT_EQ(help.ExitStatus, 0);
  EXPECT_EQ(help.Out, "usage: arkwell-mount [-f] [-o cache=SIZE] [--] <archive> <mount point>\n");
  const TRunResult version = RunProgram(kMount, {"--version"}, scratch.Path());
  EXPECT_EQ(version.ExitStatus, 0);
  EXPECT_EQ(version.Out, "arkwell-mount " ARKWELL_VERSION "\n");
}

// "--" lets an archive's name begin with a dash.
TEST(Mount, TakesAnArchiveNamedLikeAnOptionAfterTheDashes) {
  SKIP_UNLESS_MOUNTABLE();
  TScratchDir scratch;
  WriteImage(scratch / "-a.apk", BuildArchiveImage(TFormatGeneration::Two, {{"f", "dashed"}}));
  fs::create_directory(scratch / "mnt");
  // The archive is given by its bare name, because an absolute path would begin with a slash and
  // not a dash. It is found since the child changes to the mount point's parent directory before
  // the exec.
  TForegroundMount mount("-a.apk", scratch / "mnt", {"-o", "cache=64K", "--"});
  ASSERT_TRUE(mount.Started()) << mount.Err();
  EXPECT_EQ(ReadFile(scratch / "mnt" / "f"), "dashed");
}

}  // namespace
}  // namespace arkwell::test
