// Removing temporary files on SIGINT, SIGTERM and SIGHUP. The signals are
// blocked in every thread and taken by one thread of their own with sigwait,
// so that the clean-up runs as ordinary code (locks, any call) rather than in
// a signal handler.
#include "platform/PosixTemporaries.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "platform/TargetDirectory.h"

namespace arkwell::platform {

namespace {

struct TRecorded {
  int Directory;
  TFileId Id;
};

class TRecord {
 public:
  void Begin() {
    std::unique_lock lock(Mutex_);
    Idle_.wait(lock, [this] { return !Interrupted_; });
    ++Busy_;
  }

  void End() {
    {
      std::lock_guard lock(Mutex_);
      --Busy_;
    }
    Idle_.notify_all();
  }

  void Add(int directory, const std::string& name, TFileId id) {
    std::lock_guard lock(Mutex_);
    Files_[name] = TRecorded{directory, id};
  }

  void Drop(const std::string& name) {
    std::lock_guard lock(Mutex_);
    Files_.erase(name);
  }

  // Waits for the changes under way, removes every temporary still recorded
  // and keeps every later change waiting.
  void RemoveAll() {
    std::unique_lock lock(Mutex_);
    Interrupted_ = true;
    Idle_.wait(lock, [this] { return Busy_ == 0; });
    for (const auto& [name, file] : Files_) {
      struct stat present;
      if (::fstatat(file.Directory, name.c_str(), &present, AT_SYMLINK_NOFOLLOW) == 0 &&
          TFileId{static_cast<std::uint64_t>(present.st_dev),
                  static_cast<std::uint64_t>(present.st_ino), true}
              .SameAs(file.Id)) {
        ::unlinkat(file.Directory, name.c_str(), 0);
      }
    }
  }

 private:
  std::mutex Mutex_;
  std::condition_variable Idle_;
  bool Interrupted_ = false;
  int Busy_ = 0;
  std::unordered_map<std::string, TRecorded> Files_;
};

// Never destroyed: the signal thread may still need it while the process
// exits.
TRecord& Record() {
  static TRecord* const record = new TRecord;
  return *record;
}

[[noreturn]] void CleanUpAfter(sigset_t signals) {
  int signal = 0;
  while (::sigwait(&signals, &signal) != 0) {
  }
  Record().RemoveAll();
  // Ended by the signal itself, so that the parent sees what ended us.
  ::signal(signal, SIG_DFL);
  sigset_t only;
  ::sigemptyset(&only);
  ::sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

}  // namespace

TTemporaryChange::TTemporaryChange() {
  Record().Begin();
}

TTemporaryChange::~TTemporaryChange() {
  Record().End();
}

void TTemporaryChange::Created(int directory, const std::string& name, TFileId id) {
  Record().Add(directory, name, id);
}

void TTemporaryChange::Gone(const std::string& name) {
  Record().Drop(name);
}

void RemoveTemporariesOnInterrupt() {
  static std::once_flag once;
  std::call_once(once, [] {
    sigset_t signals;
    ::sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
      // A signal the process was started to ignore stays ignored.
      struct sigaction current {};
      if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
        ::sigaddset(&signals, signal);
      }
    }
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    try {
      std::thread(CleanUpAfter, signals).detach();
    } catch (const std::system_error&) {
      // Without the thread the signals end the process as they always do;
      // what that leaves behind is temporaries, never a member's name.
      ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    }
  });
}

}  // namespace arkwell::platform
