// Building the mounted tree from the stored names.
#include "mount/MountTree.h"

#include <functional>
#include <utility>

#include "mount/HostNames.h"

namespace arkwell::mount {

// Turns stored names into numbered nodes in one pass at construction; after that, lookups only
// read. Each name is split into levels and followed down through the directories that exist, then
// the missing levels are added beneath the last one found. Every node but the root is recorded
// twice: in its parent's list of children, and in a hash map keyed by parent number and name,
// which the walk uses to find it again.
std::size_t TMountTree::THashKey::operator()(const TKey& key) const {
  return std::hash<std::string_view>()(key.Name) ^ (key.Parent * 0x9E3779B97F4A7C15u);
}

TMountTree::TMountTree(const arkwell_reader& reader) {
  const std::size_t count = arkwell_reader_count(&reader);
  // Only a first estimate: directories add nodes beyond one per member.
  Nodes_.reserve(count + 1);
  ByName_.reserve(count);
  TNode root;
  root.Parent = kRoot;
  root.Directory = true;
  Nodes_.push_back(std::move(root));
  arkwell_entry entry;
  for (std::size_t member = 0; member < count; ++member) {
    // The reader checked its directory at open: every index below the
    // count has an entry.
    if (arkwell_reader_entry(&reader, member, &entry) != ARKWELL_OK) continue;
    Add(member, entry);
  }
}

void TMountTree::Add(std::size_t member, const arkwell_entry& entry) {
  const std::vector<std::string_view> levels =
      HostLevels(std::string_view(entry.name, entry.name_length));
  if (levels.empty()) {
    ++LeftOut_.Refused;
    return;
  }
  // The levels above the file must be directories, or become ones; nothing
  // is made before the whole path is known to be free.
  TNodeNumber parent = kRoot;
  std::size_t level = 0;
  // With "a\b" in the tree, "a\c\d" stops at level 1 with parent "a", and "c" and "d" are then
  // made below it.
  for (; level + 1 < levels.size(); ++level) {
    const TNodeNumber child = Child(parent, levels[level]);
    if (child == 0) break;
    if (!Nodes_[child - 1].Directory) {
      ++LeftOut_.Colliding;
      return;
    }
    parent = child;
  }
  // Only a walk that found every directory can collide here; below a missing level nothing exists
  // yet.
  if (level + 1 == levels.size() && Child(parent, levels[level]) != 0) {
    ++LeftOut_.Colliding;
    return;
  }
  for (; level + 1 < levels.size(); ++level) parent = AddNode(parent, levels[level], true);
  const TNodeNumber file = AddNode(parent, levels.back(), false);
  Nodes_[file - 1].Member = member;
  Nodes_[file - 1].Size = entry.original_size;
  Nodes_[file - 1].Compressed = (entry.flags & ARKWELL_ENTRY_COMPRESSED) != 0;
}

TNodeNumber TMountTree::AddNode(TNodeNumber parent, std::string_view name, bool directory) {
  TNode node;
  node.Parent = parent;
  node.Name = name;
  node.Directory = directory;
  Nodes_.push_back(std::move(node));
  const TNodeNumber number = Nodes_.size();
  ByName_.emplace(TKey{parent, name}, number);
  // Taken after the push_back, which may move the nodes and would leave an earlier reference
  // dangling.
  TNode& above = Nodes_[parent - 1];
  above.Children.push_back(number);
  if (directory) ++above.Subdirectories;
  return number;
}

const TNode* TMountTree::Find(TNodeNumber number) const {
  if (number == 0 || number > Nodes_.size()) return nullptr;
  return &Nodes_[number - 1];
}

TNodeNumber TMountTree::Child(TNodeNumber parent, std::string_view name) const {
  const auto found = ByName_.find(TKey{parent, name});
  return found == ByName_.end() ? 0 : found->second;
}

}  // namespace arkwell::mount
