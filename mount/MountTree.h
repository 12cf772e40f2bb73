// The mounted tree: directories and files made from the stored names of an
// archive's members, built once before the mount and never changed, so any
// number of threads may read it at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <arkwell/arkwell.h>

namespace arkwell::mount {

// A node's number is its index in the tree plus one: the root is 1, as FUSE
// numbers it, and 0 is no node.
using TNodeNumber = std::uint64_t;

struct TNode {
  TNodeNumber Parent = 0;  // the root is its own parent
  std::string_view Name;   // the last level; a view into the reader's stored name
  bool Directory = false;
  std::size_t Member = 0;   // a file's member index
  std::uint64_t Size = 0;   // a file's original size
  bool Compressed = false;  // a file's member is stored deflated
  std::uint32_t Subdirectories = 0;
  std::vector<TNodeNumber> Children;  // a directory's, in directory order
};

// Members the tree leaves out, by reason.
struct TLeftOut {
  std::size_t Refused = 0;    // names this host refuses (HostLevels)
  std::size_t Colliding = 0;  // paths an earlier member already holds, as a file or a directory
};

class TMountTree {
 public:
  // Builds the tree of every member of reader, in directory order: each
  // level of a stored name a directory, the last one the file; the first
  // member to claim a path wins. The names stay views into reader, which
  // must outlive the tree. Throws std::bad_alloc.
  explicit TMountTree(const arkwell_reader& reader);

  static constexpr TNodeNumber kRoot = 1;

  // The node of number, or null when there is none.
  const TNode* Find(TNodeNumber number) const;
  // The child of directory parent named name; 0 when there is none.
  TNodeNumber Child(TNodeNumber parent, std::string_view name) const;
  const TLeftOut& LeftOut() const { return LeftOut_; }

 private:
  struct TKey {
    TNodeNumber Parent;
    std::string_view Name;
    bool operator==(const TKey&) const = default;
  };
  struct THashKey {
    std::size_t operator()(const TKey& key) const;
  };

  void Add(std::size_t member, const arkwell_entry& entry);
  TNodeNumber AddNode(TNodeNumber parent, std::string_view name, bool directory);

  std::vector<TNode> Nodes_;
  std::unordered_map<TKey, TNodeNumber, THashKey> ByName_;
  TLeftOut LeftOut_;
};

}  // namespace arkwell::mount
