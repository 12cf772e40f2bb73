#include "engine/Walk.h"

#include <algorithm>
#include <memory>
#include <unordered_set>
#include <vector>

#include "engine/Limits.h"
#include "format/Limits.h"

namespace arkwell {

namespace {

struct TFileIdHash {
  std::size_t operator()(const platform::TFileId& id) const {
    return std::hash<std::uint64_t>()(id.Index * 0x9E3779B97F4A7C15u ^ id.Volume);
  }
};

struct TFileIdEqual {
  bool operator()(const platform::TFileId& a, const platform::TFileId& b) const {
    return a.Volume == b.Volume && a.Index == b.Index;
  }
};

// Known ids only: an unknown id matches nothing.
using TFileIdSet = std::unordered_set<platform::TFileId, TFileIdHash, TFileIdEqual>;

// One directory on the walk path.
struct TLevel {
  platform::TDirectoryListing Listing;
  std::size_t PrefixLength = 0;  // of the name prefix of the level above
  bool ThroughLink = false;      // then its ".." is not the level above
};

// The depth-first walk with an explicit stack, so that the depth of the tree
// is bounded by memory alone. Entries are always taken from the deepest
// level, which is held; of the levels above it, only the kWalkHeldLevels deepest
// and the source root hold their directories.
class TWalk {
 public:
  TWalk(std::vector<platform::TFileId> passedOver, TMemberPipeline& pipeline)
      : PassedOver_(std::move(passedOver)), Pipeline_(pipeline) {}

  void Run(const std::string& sourceRoot) {
    auto root = std::make_unique<TLevel>();
    if (!root->Listing.Open(sourceRoot)) {
      Pipeline_.Add(UnlistedMember(sourceRoot.substr(0, sourceRoot.size() - 1)));
      return;
    }
    Push(std::move(root));
    platform::TDirEntry entry;
    while (!Levels_.empty()) {
      if (Levels_.back()->Listing.Next(entry)) {
        AddEntry(entry);
      } else {
        Pop();
      }
    }
  }

 private:
  platform::TDirectoryListing& Top() { return Levels_.back()->Listing; }

  bool IsOnWalkPath(const platform::TFileId& id) const {
    return id.Known && OnWalkPath_.contains(id);
  }

  bool IsPassedOver(const platform::TFileId& id) const {
    return std::any_of(PassedOver_.begin(), PassedOver_.end(),
                       [&id](const platform::TFileId& other) { return id.SameAs(other); });
  }

  void AddEntry(const platform::TDirEntry& entry) {
    // Never members, also where the listing cannot tell that they are
    // directories (one that may be read but not searched).
    if (entry.Name == "." || entry.Name == "..") return;
    // The separator joins levels in stored names, so a name holding one
    // would be read back as a different path.
    const bool storable = entry.Name.find(kStoredNameSeparator) == std::string::npos;
    if (entry.IsDirectory) {
      if (IsOnWalkPath(entry.Id)) return;
      // Links may lead to one directory along many paths: through links each
      // is walked once, so the walk stays as large as the tree.
      if (entry.IsLink && entry.Id.Known && WalkedThroughLink_.contains(entry.Id)) return;
      if (!storable) {
        Pipeline_.Add(RefusedMember({}, Top().DiskPath() + entry.Name));
        return;
      }
      Enter(entry);
      return;
    }
    if (IsPassedOver(entry.Id)) return;
    if (!storable) {
      Pipeline_.Add(RefusedMember(NamePrefix_ + entry.Name, Top().DiskPath() + entry.Name));
      return;
    }
    Pipeline_.Admit(entry.Size);
    // Opened by whoever reads it; a file too large to be a member at once,
    // since it ends the walk.
    std::optional<platform::TDirectoryOpener> opener;
    if (entry.Size < kMemberSizeLimit) opener = Top().Opener();
    const std::string storedName = NamePrefix_ + entry.Name;
    Pipeline_.Add(opener ? ListedMember(*opener, entry, storedName)
                         : OpenMember(Top(), entry, storedName));
  }

  void Enter(const platform::TDirEntry& entry) {
    auto level = std::make_unique<TLevel>();
    if (!level->Listing.OpenSubdirectory(Top(), entry)) {
      Pipeline_.Add(UnlistedMember(Top().DiskPath() + entry.Name));
      return;
    }
    // Checked again on what was opened, in case the entry was replaced.
    if (IsOnWalkPath(level->Listing.Id())) return;
    level->PrefixLength = NamePrefix_.size();
    level->ThroughLink = entry.IsLink;
    if (entry.IsLink && entry.Id.Known) WalkedThroughLink_.insert(entry.Id);
    NamePrefix_ += entry.Name;
    NamePrefix_ += kStoredNameSeparator;
    Push(std::move(level));
  }

  void LeaveWalkPath(const TLevel& level) {
    if (level.Listing.Id().Known) OnWalkPath_.erase(level.Listing.Id());
  }

  void Push(std::unique_ptr<TLevel> level) {
    if (level->Listing.Id().Known) OnWalkPath_.insert(level->Listing.Id());
    Levels_.push_back(std::move(level));
    if (Levels_.size() - FirstHeld_ > kWalkHeldLevels) Levels_[FirstHeld_++]->Listing.Release();
  }

  // Ends the deepest level; the level above goes on, held again.
  void Pop() {
    std::unique_ptr<TLevel> child = std::move(Levels_.back());
    Levels_.pop_back();
    LeaveWalkPath(*child);
    NamePrefix_.resize(child->PrefixLength);
    if (Levels_.empty() || Top().Held()) return;
    if (!child->ThroughLink && Top().ReacquireAsParentOf(child->Listing)) {
      FirstHeld_ = Levels_.size() - 1;
      return;
    }
    child.reset();
    ReacquireFromRoot();
  }

  // Every level between the root and the deepest is released: takes them up
  // again one by one from the root, keeping the deepest held. A level that is
  // no longer found ends, with every level below it, as a listing that fails.
  void ReacquireFromRoot() {
    FirstHeld_ = 1;
    for (std::size_t k = 1; k < Levels_.size(); ++k) {
      if (!Levels_[k]->Listing.ReacquireFrom(Levels_[k - 1]->Listing)) {
        NamePrefix_.resize(Levels_[k]->PrefixLength);
        while (Levels_.size() > k) {
          LeaveWalkPath(*Levels_.back());
          Levels_.pop_back();
        }
        return;
      }
      if (k + 1 - FirstHeld_ > kWalkHeldLevels) Levels_[FirstHeld_++]->Listing.Release();
    }
  }

  std::vector<platform::TFileId> PassedOver_;
  TMemberPipeline& Pipeline_;
  std::vector<std::unique_ptr<TLevel>> Levels_;  // the walk path; [0] is the source root
  std::size_t FirstHeld_ = 1;                    // levels from here on hold their directories
  std::string NamePrefix_;                       // of the deepest level's members
  TFileIdSet OnWalkPath_;
  TFileIdSet WalkedThroughLink_;
};

}  // namespace

void WalkSourceTree(const std::string& sourceRoot, std::vector<platform::TFileId> passedOver,
                    TMemberPipeline& pipeline) {
  TWalk(std::move(passedOver), pipeline).Run(sourceRoot);
}

}  // namespace arkwell
