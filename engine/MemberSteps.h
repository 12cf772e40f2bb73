// The members of an archive on the scheduler (OrderedRun.h): what extraction
// and /test do with each member, run so that everything a user can see
// happens in directory order, the same for any number of workers.
//
// Members are prepared in order on the calling thread and handed out in
// batches of consecutive members (the steps say where a batch ends): one
// worker works on a batch's members one after the other, so that workers meet
// in the same directory only when a directory holds more than a batch. They
// are finished in order on the committer.
#pragma once

#include <cstddef>

#include "engine/Limits.h"
#include "engine/OrderedRun.h"
#include "engine/Scheduler.h"

namespace arkwell {

// What a run does with member index (0, 1, ... in directory order).
class TMemberSteps {
 public:
  virtual ~TMemberSteps() = default;
  // One member at a time, in order, on the thread of RunMembers, each once
  // every member kMembersInFlight (Limits.h) or more before it is finished,
  // so that the steps can keep their state in a ring of that many slots. It may wait
  // for earlier members through run.WaitForAFinish. An exception ends the run
  // like one from Finish.
  virtual void Prepare(std::size_t index, TOrderedRun& run) = 0;
  // Right after Prepare(index): the directory the member holds open until it
  // is finished (members holding the same one count once), or null.
  virtual const void* Holds(std::size_t) { return nullptr; }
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

// Runs steps over count members on scheduler (not owned). Returns once every
// member is finished, or raises what ended the run once nothing of the run is
// left running.
void RunMembers(std::size_t count, TScheduler& scheduler, TMemberSteps& steps);

}  // namespace arkwell
