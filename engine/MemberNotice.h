// What became of each member of an archive being extracted or tested, told to
// the caller in directory order, so that the caller (a program's console, the
// library's callback) decides what the user sees.
#pragma once

#include <exception>
#include <string_view>

namespace arkwell {

enum class TMemberOutcome {
  Done,         // extracted, or found intact by a test
  Skipped,      // extraction with Skip: a file or link had its name and was left as it is
  NameRefused,  // a name the host cannot hold (CheckStoredName, or reserved by the host)
  InTheWay,     // something already has its name or that of a level of its path
  Failed,       // damaged, or anything else went wrong (Error says what)
};

struct TMemberNotice {
  std::string_view Name;  // the stored name
  TMemberOutcome Outcome = TMemberOutcome::Done;
  // Unless Done: the report, naming the member ("<name> not extracted: ...",
  // "<name> skipped: exists already").
  std::string_view Message;
  // For Failed: the error (EFormatError for damaged data, EInOutError with the
  // system's code, std::bad_alloc, or anything else).
  std::exception_ptr Error;
};

// Threading: Notice is called on one thread at a time, in directory order.
// What it raises ends the run: no notice follows, and the run raises it.
class TMemberNotices {
 public:
  virtual ~TMemberNotices() = default;
  virtual void Notice(const TMemberNotice& notice) = 0;
};

}  // namespace arkwell
