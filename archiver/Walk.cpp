/*
 * Feeds a directory tree to the pipeline by mutual recursion: AddDirectory lists one level, and
 * AddEntry skips, adds or descends into each entry. One TWalk goes by reference through all
 * levels, its stack of open directories stopping link cycles. Refused names take the same
 * pipeline, as members carrying only a warning in place of content.
 */
#include "archiver/Walk.h"

#include <vector>

namespace arkwell {

namespace {

struct TWalk {
  platform::TFileId ArchiveId;
  TMemberPipeline& Pipeline;
  std::vector<platform::TFileId> OpenLevels;  // directories on the current walk path
};

// Compares identities, not paths, so a link is caught under any name; a directory already left may
// be walked again by another route.
bool IsOnWalkPath(const TWalk& walk, const platform::TFileId& id) {
  for (const platform::TFileId& level : walk.OpenLevels) {
    if (level.SameAs(id)) return true;
  }
  return false;
}

void AddDirectory(const std::string& diskPath, const std::string& namePrefix, TWalk& walk);

void AddEntry(const platform::TDirectoryListing& listing, const platform::TDirEntry& entry,
              const std::string& diskPath, const std::string& namePrefix, TWalk& walk) {
  // The separator joins levels in stored names, so a name holding one would
  // be read back as a different path.
  const bool storable = entry.Name.find(kStoredNameSeparator) == std::string::npos;
  if (entry.IsDirectory) {
    if (entry.Name == "." || entry.Name == ".." || IsOnWalkPath(walk, entry.Id)) return;
    if (!storable) {
      TMember refused;
      refused.Warning = CouldNotAddWarning(diskPath, entry.Name);
      walk.Pipeline.Add(std::move(refused));
      return;
    }
    AddDirectory(diskPath + entry.Name + platform::PathSeparator(),
                 namePrefix + entry.Name + kStoredNameSeparator, walk);
    return;
  }
  // Tested before the name, so the archive draws no warning even when its name is not storable.
  if (entry.Id.SameAs(walk.ArchiveId)) return;
  if (!storable) {
    TMember refused;
    refused.StoredName = namePrefix + entry.Name;
    refused.Warning = CouldNotAddWarning(diskPath, entry.Name);
    walk.Pipeline.Add(std::move(refused));
    return;
  }
  walk.Pipeline.Add(ReadMember(listing, entry, diskPath, namePrefix + entry.Name));
}

void AddDirectory(const std::string& diskPath, const std::string& namePrefix, TWalk& walk) {
  platform::TDirectoryListing listing;
  if (!listing.Open(diskPath)) return;
  // Pushed before the first entry is read, so that a link to this very directory is caught.
  walk.OpenLevels.push_back(listing.Id());
  platform::TDirEntry entry;
  while (listing.Next(entry)) AddEntry(listing, entry, diskPath, namePrefix, walk);
  walk.OpenLevels.pop_back();
}

}  // namespace

void WalkSourceTree(const std::string& sourceRoot, const platform::TFileId& archiveId,
                    TMemberPipeline& pipeline) {
  TWalk walk{archiveId, pipeline, {}};
  AddDirectory(sourceRoot, "", walk);
}

}  // namespace arkwell
