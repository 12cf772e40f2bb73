// Runs the members of an archive on worker threads so that everything a user
// can see happens in directory order: each member is prepared, worked on and
// finished, and the run is the same for any number of workers.
//
// Members are prepared in order, one at a time, and handed out in batches of
// consecutive members (the steps say where a batch ends): one worker works on
// a batch's members one after the other, so that workers meet in the same
// directory only when a directory holds more than a batch.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <vector>

#include "engine/Limits.h"

namespace arkwell {

class TMemberRunner;

// What a run does with member index (0, 1, ... in directory order).
class TMemberSteps {
 public:
  virtual ~TMemberSteps() = default;
  // One member at a time, in order, each once every member kMembersInFlight
  // or more before it is finished. It may wait for earlier members through
  // runner. An exception ends the run like one from Finish.
  virtual void Prepare(std::size_t index, TMemberRunner& runner) = 0;
  // Right after Prepare(index): whether the members after index go to
  // another worker than index does.
  virtual bool EndsBatch(std::size_t index) = 0;
  // On any worker, members of different batches in parallel; keeps its
  // failures for Finish.
  virtual void Work(std::size_t index) noexcept = 0;
  // One member at a time, in order, after its Work. An exception ends the
  // run: no member after it is finished, and RunMembers raises it.
  virtual void Finish(std::size_t index) = 0;
};

class TMemberRunner {
 public:
  // Runs steps over count members on up to workers threads, the calling one
  // among them (fewer when the system refuses more). Returns once every
  // member is finished, or raises what ended the run once every worker has
  // stopped.
  static void RunMembers(std::size_t count, unsigned workers, TMemberSteps& steps);

  // From Prepare: waits until one more member before the one being prepared
  // is finished (working first on those of the batch being gathered). False,
  // at once, when none is left unfinished, or when the run is ending.
  bool WaitForAFinish();

 private:
  // The members a worker has taken; those before Worked are done with.
  struct TBatch {
    std::vector<std::size_t> Members;
    std::size_t Worked = 0;
  };

  TMemberRunner(std::size_t count, TMemberSteps& steps);
  void Work();
  bool TakeBatch(TBatch& batch);
  void WorkOn(TBatch& batch);
  void Done(std::size_t index);
  void End(std::exception_ptr error);

  const std::size_t Count_;
  TMemberSteps& Steps_;
  std::mutex PrepareMutex_;      // held while members are prepared
  TBatch* Gathering_ = nullptr;  // the batch being prepared, under PrepareMutex_

  std::mutex Mutex_;  // guards everything below
  std::condition_variable Progress_;
  std::size_t Waiting_ = 0;    // threads waiting on Progress_
  std::size_t Next_ = 0;       // the next member to prepare
  std::size_t Preparing_ = 0;  // the member being prepared
  std::size_t Head_ = 0;       // the first member not yet finished
  std::vector<bool> Done_;     // by index % kMembersInFlight: worked on, not finished
  bool Finishing_ = false;     // a thread is finishing members
  std::exception_ptr Error_;   // what ended the run
};

}  // namespace arkwell
