#include "unpacker/ExtractMode.h"

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "format/Records.h"
#include "format/StoredName.h"
#include "platform/ConsoleText.h"
#include "platform/Platform.h"
#include "platform/TargetDirectory.h"
#include "unpacker/LevelCache.h"
#include "unpacker/MemberFailure.h"
#include "unpacker/MemberRunner.h"

namespace arkwell {

namespace {

using platform::TEntryKind;
using platform::TLevelStatus;
using platform::TPlaceStatus;

// Directories that members not yet finished may hold open, beyond those the
// level cache keeps: a bound on open descriptors whatever the archive.
constexpr std::size_t kHeldLevels = 64;

// A batch (one worker's, member after member) ends with its directory, or
// once it holds this much data or this many members, so that large members
// and large directories still spread over the workers.
constexpr std::uint64_t kBatchBytes = 1 << 20;
constexpr std::size_t kBatchMembers = 256;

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

// One member between being prepared and being finished.
struct TSlot {
  const TAPKEntry* Entry = nullptr;
  std::string Leaf;
  platform::TLevel Directory;                    // set while the member is to be written there
  std::uint64_t Alias = 0;                       // platform::AliasHash of the name
  std::optional<platform::TTemporaryFile> File;  // complete and checked
  bool Placed = false;                           // File has its name already
  bool Skipped = false;                          // a file or link had the name (Skip)
  std::string Fault;                             // what to report instead of the name
};

class TExtractSteps final : public TMemberSteps {
 public:
  TExtractSteps(TByteSource& source, const TArchiveDirectory& directory,
                const std::string& targetPath, const TExtractOptions& options, TFaultReport& report)
      : Source_(source),
        Directory_(directory),
        TargetPath_(targetPath),
        Options_(options),
        Report_(report),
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
  void Prepare(std::size_t index, TMemberRunner& runner) override {
    TSlot& slot = SlotOf(index);
    slot.Entry = &Directory_.Entries[index];
    const std::string& name = slot.Entry->Name;
    TCheckedName checked;
    try {
      checked = CheckStoredName(name);
    } catch (...) {
      slot.Fault = MemberFailure(name, "extracted", std::current_exception());
      return;
    }
    if (!checked.Fault.empty()) {
      slot.Fault = "refused member name \"" + name + "\": " + checked.Fault;
      return;
    }
    // Made only now, so that a run that extracts nothing makes no target; a
    // target that cannot be made ends the run.
    if (!Target_) {
      Target_.emplace(TargetPath_);
      Levels_.emplace(*Target_);
    }
    try {
      const std::span<const std::string> levels(checked.Levels.data(), checked.Levels.size() - 1);
      // A directory may only be made once no earlier member still to come
      // could take its name, as on one thread it would have by then.
      const std::vector<std::uint64_t> aliases = PrefixAliases(levels);
      TOpenedLevels opened = Levels_->Open(levels, [&](std::size_t i) {
        const std::uint64_t alias = aliases[i];
        bool waited = false;
        while (IsPending(alias) && runner.WaitForAFinish()) waited = true;
        return waited;
      });
      if (opened.Status != TLevelStatus::Opened) {
        slot.Fault =
            name + " not extracted: " + JoinedLevels(checked.Levels, opened.FailedLevel + 1) +
            (opened.Status == TLevelStatus::Reserved ? " is a name this system reserves"
                                                     : " is a symbolic link or not a directory");
        return;
      }
      while (!CanHold(opened.Level) && runner.WaitForAFinish()) {
      }
      slot.Leaf = std::move(checked.Levels.back());
      slot.Alias = platform::AliasHash(name);
      Hold(slot, std::move(opened.Level));
    } catch (...) {
      slot.Fault = MemberFailure(name, "extracted", std::current_exception());
    }
  }

  bool EndsBatch(std::size_t index) override {
    const TAPKEntries& entries = Directory_.Entries;
    BatchBytes_ += entries[index].OriginalSize;
    ++BatchMembers_;
    const bool ends = index + 1 == entries.size() || BatchBytes_ >= kBatchBytes ||
                      BatchMembers_ >= kBatchMembers ||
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
      const TEntryKind present = Target_->Look(slot.Directory, slot.Leaf);
      if (Options_.Skip && present == TEntryKind::FileOrLink) {
        slot.Skipped = true;
        return;
      }
      slot.Fault = RefusalOf(present, *slot.Entry);
      if (!slot.Fault.empty()) return;
      platform::TTemporaryFile file = Target_->CreateTemporary(slot.Directory, slot.Leaf);
      ReadMemberData(Source_, Directory_, *slot.Entry,
                     [&](std::span<const std::uint8_t> piece) { file.Write(piece); });
      file.Close();
      if (!Options_.Overwrite && IsAlone(slot.Alias)) {
        slot.Fault = RefusalOf(PlaceOrSkip(file, slot), slot.Entry->Name);
        if (!slot.Fault.empty() || slot.Skipped) return;
        slot.Placed = true;
      }
      slot.File.emplace(std::move(file));
    } catch (...) {
      slot.Fault = MemberFailure(slot.Entry->Name, "extracted", std::current_exception());
    }
  }

  // Gives the file its name and reports the member, in directory order.
  void Finish(std::size_t index) override {
    TSlot& slot = SlotOf(index);
    const std::string& name = slot.Entry->Name;
    std::string fault = std::move(slot.Fault);
    if (fault.empty() && slot.File && !slot.Placed) {
      try {
        fault = RefusalOf(PlaceOrSkip(*slot.File, slot), name);
      } catch (...) {
        fault = MemberFailure(name, "extracted", std::current_exception());
      }
    }
    const bool skipped = slot.Skipped;
    Release(slot);
    if (!fault.empty()) {
      Report_.Fault(fault);
    } else if (skipped) {
      platform::WriteLine(ConsoleText(name) + " skipped: exists already");
    } else {
      platform::WriteLine(ConsoleText(name));
    }
  }

 private:
  TSlot& SlotOf(std::size_t index) { return Slots_[index % Slots_.size()]; }

  // Why the member is not written where kind already has its name; empty
  // when it may be.
  std::string RefusalOf(TEntryKind kind, const TAPKEntry& entry) const {
    switch (kind) {
      case TEntryKind::None:
        return {};
      case TEntryKind::Reserved:
        return entry.Name + " not extracted: " + entry.Name + " is a name this system reserves";
      case TEntryKind::FileOrLink:
        return Options_.Overwrite ? std::string() : Exists(entry.Name);
      case TEntryKind::Directory:
        return Options_.Overwrite ? entry.Name + " exists already as a directory; not replaced"
                                  : Exists(entry.Name);
      case TEntryKind::Special:
        return Options_.Overwrite
                   ? entry.Name + " exists already as a device, FIFO or socket; not replaced"
                   : Exists(entry.Name);
    }
    return {};
  }

  // Places file; with Skip, a file or link that took the name meanwhile (an
  // earlier member of a name the file system takes for the same) marks the
  // member skipped instead.
  TPlaceStatus PlaceOrSkip(platform::TTemporaryFile& file, TSlot& slot) const {
    const TPlaceStatus status = file.Place(Options_.Overwrite);
    if (status == TPlaceStatus::Exists && Options_.Skip &&
        Target_->Look(slot.Directory, slot.Leaf) == TEntryKind::FileOrLink) {
      slot.Skipped = true;
      return TPlaceStatus::Placed;
    }
    return status;
  }

  std::string RefusalOf(TPlaceStatus status, const std::string& name) const {
    switch (status) {
      case TPlaceStatus::Placed:
        return {};
      case TPlaceStatus::Exists:
        return Exists(name);
      case TPlaceStatus::Directory:
        return name + " exists already as a directory; not replaced";
      case TPlaceStatus::Special:
        return name + " exists already as a device, FIFO or socket; not replaced";
    }
    return {};
  }

  static std::string Exists(const std::string& name) {
    return name + " exists already; not overwritten";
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

  bool CanHold(const platform::TLevel& level) {
    std::lock_guard lock(Mutex_);
    return HeldLevels_.size() < kHeldLevels || HeldLevels_.contains(level.get());
  }

  void Hold(TSlot& slot, platform::TLevel level) {
    std::lock_guard lock(Mutex_);
    ++PendingNames_[slot.Alias];
    ++HeldLevels_[level.get()];
    slot.Directory = std::move(level);
  }

  // Removes the temporary unless it was placed, and lets go of the rest.
  void Release(TSlot& slot) {
    slot.File.reset();
    if (slot.Directory) {
      std::lock_guard lock(Mutex_);
      if (--PendingNames_[slot.Alias] == 0) PendingNames_.erase(slot.Alias);
      if (--HeldLevels_[slot.Directory.get()] == 0) HeldLevels_.erase(slot.Directory.get());
      slot.Directory.reset();
    }
    slot.Leaf.clear();
    slot.Placed = false;
    slot.Skipped = false;
    slot.Fault.clear();
  }

  TByteSource& Source_;
  const TArchiveDirectory& Directory_;
  const std::string& TargetPath_;
  std::optional<platform::TTargetDirectory> Target_;  // from the first member that may be made
  const TExtractOptions& Options_;
  TFaultReport& Report_;
  std::optional<TLevelCache> Levels_;  // of Target_
  std::vector<TSlot> Slots_;
  std::uint64_t BatchBytes_ = 0;  // of the batch being gathered
  std::size_t BatchMembers_ = 0;

  std::mutex Mutex_;  // guards the two maps
  std::unordered_map<std::uint64_t, std::size_t> PendingNames_;
  std::unordered_map<const platform::TDirectoryLevel*, std::size_t> HeldLevels_;
};

}  // namespace

void RunExtractMode(TByteSource& source, const TArchiveDirectory& directory,
                    const std::string& targetPath, const TExtractOptions& options,
                    TFaultReport& report) {
  platform::RemoveTemporariesOnInterrupt();
  TExtractSteps steps(source, directory, targetPath, options, report);
  TMemberRunner::RunMembers(directory.Entries.size(), options.Workers, steps);
}

}  // namespace arkwell
