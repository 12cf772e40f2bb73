#include "engine/ExtractMembers.h"

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/LevelCache.h"
#include "engine/Limits.h"
#include "engine/MemberFailure.h"
#include "engine/MemberSteps.h"
#include "engine/Scheduler.h"
#include "format/Records.h"
#include "format/StoredName.h"
#include "platform/TargetDirectory.h"

namespace arkwell {

namespace {

using platform::TEntryKind;
using platform::TLevelStatus;
using platform::TPlaceStatus;

std::string_view DirectoryPart(std::string_view name) {
  const std::size_t separator = name.rfind(kStoredNameSeparator);
  return separator == std::string_view::npos ? std::string_view() : name.substr(0, separator);
}

// The stored form of the first count levels, for messages and aliases.
std::string JoinedLevels(const std::vector<std::string>& levels, std::size_t count) {
  std::string joined;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) joined += kStoredNameSeparator;
    joined += levels[i];
  }
  return joined;
}

// platform::AliasHash of the first 1, 2, ... levels joined, each from the
// one before it, so that a name of any depth costs time linear in its
// length.
std::vector<std::uint64_t> PrefixAliases(std::span<const std::string> levels) {
  std::vector<std::uint64_t> aliases;
  aliases.reserve(levels.size());
  std::uint64_t alias = platform::AliasHash("");
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (i > 0) alias = platform::AliasHashAfter(alias, std::string_view(&kStoredNameSeparator, 1));
    alias = platform::AliasHashAfter(alias, levels[i]);
    aliases.push_back(alias);
  }
  return aliases;
}

// Why a member is not extracted; Outcome Done when it is.
struct TFault {
  TMemberOutcome Outcome = TMemberOutcome::Done;
  std::string Message;
  std::exception_ptr Error;

  bool None() const { return Outcome == TMemberOutcome::Done; }
};

TFault Refusal(TMemberOutcome outcome, std::string message) {
  return TFault{outcome, std::move(message), nullptr};
}

// For the exception being handled.
TFault FailureOf(const std::string& name) {
  std::exception_ptr error = std::current_exception();
  return TFault{TMemberOutcome::Failed, MemberFailure(name, "extracted", error), error};
}

// One member between being prepared and being finished.
struct TSlot {
  const TAPKEntry* Entry = nullptr;
  std::string Leaf;
  platform::TLevel Directory;                    // set while the member is to be written there
  std::uint64_t Alias = 0;                       // platform::AliasHash of the name
  std::optional<platform::TTemporaryFile> File;  // complete and checked
  bool Placed = false;                           // File has its name already
  TFault Fault;                                  // why it is not extracted
};

class TExtractSteps final : public TMemberSteps {
 public:
  TExtractSteps(TByteSource& source, const TArchiveDirectory& directory,
                const std::string& targetPath, const TExtractOptions& options,
                TMemberNotices& notices)
      : Source_(source),
        Directory_(directory),
        TargetPath_(targetPath),
        Options_(options),
        Notices_(notices),
        Slots_(std::min(directory.Entries.size(), kMembersInFlight)) {}

  // A run that ended early takes back the names of members it has not
  // reported, as a run on one thread would not have made them yet.
  ~TExtractSteps() override {
    for (TSlot& slot : Slots_) {
      if (slot.File && slot.Placed) slot.File->Unplace();
    }
  }

  // Checks the name and opens the member's directory, in directory order, so
  // that levels are made in the order a run on one thread makes them.
  void Prepare(std::size_t index, TOrderedRun& run) override {
    TSlot& slot = SlotOf(index);
    slot.Entry = &Directory_.Entries[index];
    const std::string& name = slot.Entry->Name;
    TCheckedName checked;
    try {
      checked = CheckStoredName(name);
    } catch (...) {
      slot.Fault = FailureOf(name);
      return;
    }
    if (!checked.Fault.empty()) {
      slot.Fault = Refusal(TMemberOutcome::NameRefused,
                           "refused member name \"" + name + "\": " + checked.Fault);
      return;
    }
    // Made only now, so that a run that extracts nothing makes no target;
    // one that cannot be made ends the run.
    if (!Target_) {
      Target_.emplace(TargetPath_);
      Levels_.emplace(*Target_);
    }
    try {
      const std::span<const std::string> levels(checked.Levels.data(), checked.Levels.size() - 1);
      const std::vector<std::uint64_t> aliases = PrefixAliases(levels);
      // A directory may only be made once no earlier member still to come
      // could take its name, as on one thread it would have by then.
      TOpenedLevels opened = Levels_->Open(levels, [&](std::size_t i) {
        const std::uint64_t alias = aliases[i];
        bool waited = false;
        while (IsPending(alias) && run.WaitForAFinish()) waited = true;
        return waited;
      });
      if (opened.Status != TLevelStatus::Opened) {
        const bool reserved = opened.Status == TLevelStatus::Reserved;
        slot.Fault = Refusal(
            reserved ? TMemberOutcome::NameRefused : TMemberOutcome::InTheWay,
            name + " not extracted: " + JoinedLevels(checked.Levels, opened.FailedLevel + 1) +
                (reserved ? " is a name this system reserves"
                          : " is a symbolic link or not a directory"));
        return;
      }
      slot.Leaf = std::move(checked.Levels.back());
      slot.Alias = platform::AliasHash(name);
      Hold(slot, std::move(opened.Level));
    } catch (...) {
      slot.Fault = FailureOf(name);
    }
  }

  // The level it is to be written in: the run bounds the levels held.
  const void* Holds(std::size_t index) override { return SlotOf(index).Directory.get(); }

  bool EndsBatch(std::size_t index) override {
    const TAPKEntries& entries = Directory_.Entries;
    BatchBytes_ += entries[index].OriginalSize;
    ++BatchMembers_;
    const bool ends = index + 1 == entries.size() || BatchBytes_ >= kMemberBatchBytes ||
                      BatchMembers_ >= kMemberBatchMembers ||
                      DirectoryPart(entries[index].Name) != DirectoryPart(entries[index + 1].Name);
    if (ends) BatchBytes_ = 0, BatchMembers_ = 0;
    return ends;
  }

  // Writes the member's data to a temporary file, checks it and, when no
  // earlier member still to come could take the same name, gives it its
  // name at once; Finish does that for the rest.
  void Work(std::size_t index) noexcept override {
    TSlot& slot = SlotOf(index);
    if (!slot.Directory) return;
    try {
      slot.Fault = RefusalOf(Target_->Look(slot.Directory, slot.Leaf), *slot.Entry);
      if (!slot.Fault.None()) return;
      platform::TTemporaryFile file = Target_->CreateTemporary(slot.Directory, slot.Leaf);
      ReadMemberData(Source_, Directory_, *slot.Entry,
                     [&](std::span<const std::uint8_t> piece) { file.Write(piece); });
      file.Close();
      if (!Options_.Overwrite && IsAlone(slot.Alias)) {
        slot.Fault = PlaceOrSkip(file, slot);
        if (!slot.Fault.None()) return;
        slot.Placed = true;
      }
      slot.File.emplace(std::move(file));
    } catch (...) {
      slot.Fault = FailureOf(slot.Entry->Name);
    }
  }

  // Gives the file its name and gives the member's notice, in directory
  // order.
  void Finish(std::size_t index) override {
    TSlot& slot = SlotOf(index);
    const std::string& name = slot.Entry->Name;
    TFault fault = std::move(slot.Fault);
    if (fault.None() && slot.File && !slot.Placed) {
      try {
        fault = PlaceOrSkip(*slot.File, slot);
      } catch (...) {
        fault = FailureOf(name);
      }
    }
    Release(slot);
    Notices_.Notice(TMemberNotice{name, fault.Outcome, fault.Message, fault.Error});
  }

 private:
  TSlot& SlotOf(std::size_t index) { return Slots_[index % Slots_.size()]; }

  // Why the member is not written where kind already has its name; empty
  // when it may be.
  TFault RefusalOf(TEntryKind kind, const TAPKEntry& entry) const {
    switch (kind) {
      case TEntryKind::None:
        return {};
      case TEntryKind::Reserved:
        return Refusal(TMemberOutcome::NameRefused, entry.Name + " not extracted: " + entry.Name +
                                                        " is a name this system reserves");
      case TEntryKind::FileOrLink:
        if (Options_.Skip) return Skipped(entry.Name);
        return Options_.Overwrite ? TFault() : Exists(entry.Name);
      case TEntryKind::Directory:
        return Options_.Overwrite
                   ? InTheWay(entry.Name + " exists already as a directory; not replaced")
                   : Exists(entry.Name);
      case TEntryKind::Special:
        return Options_.Overwrite
                   ? InTheWay(entry.Name +
                              " exists already as a device, FIFO or socket; not replaced")
                   : Exists(entry.Name);
    }
    return {};
  }

  // Places file; with Skip, a file or link that took the name meanwhile (an
  // earlier member of a name the file system takes for the same) skips the
  // member instead.
  TFault PlaceOrSkip(platform::TTemporaryFile& file, const TSlot& slot) const {
    const TPlaceStatus status = file.Place(Options_.Overwrite);
    if (status == TPlaceStatus::Exists && Options_.Skip &&
        Target_->Look(slot.Directory, slot.Leaf) == TEntryKind::FileOrLink) {
      return Skipped(slot.Entry->Name);
    }
    return RefusalOf(status, slot.Entry->Name);
  }

  static TFault RefusalOf(TPlaceStatus status, const std::string& name) {
    switch (status) {
      case TPlaceStatus::Placed:
        return {};
      case TPlaceStatus::Exists:
        return Exists(name);
      case TPlaceStatus::Directory:
        return InTheWay(name + " exists already as a directory; not replaced");
      case TPlaceStatus::Special:
        return InTheWay(name + " exists already as a device, FIFO or socket; not replaced");
    }
    return {};
  }

  static TFault InTheWay(std::string message) {
    return Refusal(TMemberOutcome::InTheWay, std::move(message));
  }

  static TFault Skipped(const std::string& name) {
    return Refusal(TMemberOutcome::Skipped, name + " skipped: exists already");
  }

  static TFault Exists(const std::string& name) {
    return InTheWay(name + " exists already; not overwritten");
  }

  // ---- What members not yet finished hold ----

  bool IsPending(std::uint64_t alias) {
    std::lock_guard lock(Mutex_);
    return PendingNames_.contains(alias);
  }

  // Whether the member of that alias is the only one not yet finished: an
  // earlier one that could take its name would be counted too.
  bool IsAlone(std::uint64_t alias) {
    std::lock_guard lock(Mutex_);
    return PendingNames_.at(alias) == 1;
  }

  void Hold(TSlot& slot, platform::TLevel level) {
    std::lock_guard lock(Mutex_);
    ++PendingNames_[slot.Alias];
    slot.Directory = std::move(level);
  }

  // Removes the temporary unless it was placed, and lets go of the rest.
  void Release(TSlot& slot) {
    slot.File.reset();
    if (slot.Directory) {
      std::lock_guard lock(Mutex_);
      if (--PendingNames_[slot.Alias] == 0) PendingNames_.erase(slot.Alias);
      slot.Directory.reset();
    }
    slot.Leaf.clear();
    slot.Placed = false;
    slot.Fault = TFault();
  }

  TByteSource& Source_;
  const TArchiveDirectory& Directory_;
  const std::string& TargetPath_;
  std::optional<platform::TTargetDirectory> Target_;  // from the first member that may be made
  const TExtractOptions& Options_;
  TMemberNotices& Notices_;
  std::optional<TLevelCache> Levels_;  // of Target_
  std::vector<TSlot> Slots_;
  std::uint64_t BatchBytes_ = 0;  // of the batch being gathered
  std::size_t BatchMembers_ = 0;

  std::mutex Mutex_;  // guards the map
  std::unordered_map<std::uint64_t, std::size_t> PendingNames_;
};

}  // namespace

void ExtractMembers(TByteSource& source, const TArchiveDirectory& directory,
                    const std::string& targetPath, const TExtractOptions& options,
                    TMemberNotices& notices) {
  TExtractSteps steps(source, directory, targetPath, options, notices);
  // With one thread, none is started: everything runs on this one.
  TScheduler scheduler(options.Threads > 1 ? options.Threads : 0);
  RunMembers(directory.Entries.size(), scheduler, steps);
}

}  // namespace arkwell
