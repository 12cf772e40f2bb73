// The extraction functions of the C API over the engine's extraction, with
// ArkwellUnpack's rules: nothing written outside the target, no link that is
// there followed, no partial file under a member's name, the names the
// running host cannot hold refused.
#include <string>

#include "arkwell/arkwell.h"
#include "engine/ExtractMembers.h"
#include "engine/MemberNotice.h"
#include "format/ArchiveReader.h"
#include "library/Boundary.h"
#include "library/LastError.h"
#include "library/NotADirectory.h"
#include "library/ReaderHandle.h"
#include "platform/HostNames.h"
#include "platform/Process.h"

using arkwell::library::ECodedError;
using arkwell::library::EntryAt;
using arkwell::library::Guarded;
using arkwell::library::Require;

namespace {

using namespace arkwell;

// A member's notice as a result code.
int CodeOf(const TMemberNotice& notice) {
  switch (notice.Outcome) {
    case TMemberOutcome::Done:
    case TMemberOutcome::Skipped:
      return ARKWELL_OK;
    case TMemberOutcome::NameRefused:
      return ARKWELL_ERROR_FORMAT;
    case TMemberOutcome::InTheWay:
      return ARKWELL_ERROR_EXISTS;
    case TMemberOutcome::Failed:
      return library::CodeOf(notice.Error);
  }
  return ARKWELL_ERROR_IO;
}

// Gives each member's result to the caller's notice, and keeps the first
// failure for the call's own result. For a failed member arkwell_last_error
// gives the reason during the notice, on the thread that gives it.
class TExtractNotices final : public TMemberNotices {
 public:
  TExtractNotices(arkwell_notice notice, void* context) : Notice_(notice), Context_(context) {}

  void Notice(const TMemberNotice& notice) override {
    const int code = CodeOf(notice);
    if (code != ARKWELL_OK) {
      const int systemCode = library::SystemCodeOf(notice.Error);
      library::SetLastError(notice.Message, systemCode);
      if (First_ == ARKWELL_OK) {
        First_ = code;
        FirstMessage_ = notice.Message;
        FirstSystemCode_ = systemCode;
      }
    }
    if (Notice_ != nullptr) Notice_(Context_, std::string(notice.Name).c_str(), code);
  }

  // Raises the first failure, if any member failed.
  void RaiseFirst() const {
    if (First_ != ARKWELL_OK) throw ECodedError(First_, FirstMessage_, FirstSystemCode_);
  }

 private:
  arkwell_notice Notice_;
  void* Context_;
  int First_ = ARKWELL_OK;
  std::string FirstMessage_;
  int FirstSystemCode_ = 0;
};

TExtractOptions OptionsOf(unsigned flags, unsigned threads) {
  Require((flags & ~(ARKWELL_EXTRACT_OVERWRITE | ARKWELL_EXTRACT_SKIP)) == 0,
          "unknown extraction flag bits");
  Require((flags & ARKWELL_EXTRACT_OVERWRITE) == 0 || (flags & ARKWELL_EXTRACT_SKIP) == 0,
          "ARKWELL_EXTRACT_OVERWRITE and ARKWELL_EXTRACT_SKIP exclude each other");
  TExtractOptions options;
  options.Overwrite = (flags & ARKWELL_EXTRACT_OVERWRITE) != 0;
  options.Skip = (flags & ARKWELL_EXTRACT_SKIP) != 0;
  options.Threads = threads == 0 ? platform::OnlineCores() : threads;
  return options;
}

// The target must exist: extraction makes the levels below it only.
void RequireTarget(const char* target) {
  Require(target != nullptr, "null target");
  if (!platform::IsExistingDirectory(target)) {
    library::FailNotADirectory(ARKWELL_ERROR_IO, "cannot extract into", target);
  }
}

void Extract(arkwell_reader& reader, const TArchiveDirectory& directory, const char* target,
             const TExtractOptions& options, TExtractNotices& notices) {
  RequireTarget(target);
  ExtractMembers(*reader.Source, directory, target, options, notices);
  notices.RaiseFirst();
}

}  // namespace

int arkwell_reader_extract(arkwell_reader* reader, std::size_t index, const char* target,
                           unsigned flags) ARKWELL_NOEXCEPT {
  return Guarded([&] {
    const TAPKEntry& entry = EntryAt(reader, index);
    const TExtractOptions options = OptionsOf(flags, 1);
    TArchiveDirectory one;
    one.Header = reader->Directory.Header;
    one.Rules = reader->Directory.Rules;
    one.Entries = {entry};
    TExtractNotices notices(nullptr, nullptr);
    Extract(*reader, one, target, options, notices);
  });
}

int arkwell_reader_extract_all(arkwell_reader* reader, const char* target, unsigned flags,
                               unsigned threads, arkwell_notice notice,
                               void* context) ARKWELL_NOEXCEPT {
  return Guarded([&] {
    Require(reader != nullptr, "null reader");
    const TExtractOptions options = OptionsOf(flags, threads);
    TExtractNotices notices(notice, context);
    Extract(*reader, reader->Directory, target, options, notices);
  });
}
