/*
 * Reads a file into a member and digests it. Neither function lets a file's read or digest error
 * escape: it is stored in the member, which then no longer counts as adding an entry.
 */
#include "archiver/Member.h"

#include "archiver/MemberDigest.h"
#include "format/Limits.h"
#include "platform/Errors.h"
#include "platform/Platform.h"

namespace arkwell {

std::string CouldNotAddWarning(const std::string& diskPath, const std::string& name) {
  return "Warning: Could not add \"" + diskPath + name + "\"";
}

TMember ReadMember(const platform::TDirectoryListing& listing, const platform::TDirEntry& entry,
                   const std::string& diskPath, const std::string& storedName) {
  TMember member;
  member.StoredName = storedName;
  std::optional<platform::TFile> file = listing.OpenFileForRead(entry);
  if (!file) {
    member.Warning = CouldNotAddWarning(diskPath, entry.Name);
    return member;
  }
  const std::uint64_t size = entry.Size;
  try {
    // Tested before the resize, so an oversized file costs no allocation, and the later cast to 32
    // bits cannot lose anything.
    if (size >= kMemberSizeLimit) {
      throw ERangeError("file \"" + file->Path() + "\" is " + std::to_string(size) +
                        " bytes: a member must be smaller than 2 GiB");
    }
    member.Data.resize(static_cast<std::size_t>(size));
    file->Read(member.Data);
    member.OriginalSize = static_cast<std::uint32_t>(size);
    file->Close();
  } catch (...) {
    // Drops a partly read buffer, so a failed member holds no file bytes while it waits.
    member.Data = TBuffer();
    member.Failure = std::current_exception();
  }
  return member;
}

void DigestMember(TMember& member, bool compress) {
  if (!member.Adds()) return;
  try {
    TMemberDigest digest(member, compress);
    // Finish needs every part to have run; this loop ensures that without any locking.
    for (std::size_t part = 0; part < digest.Parts(); ++part) digest.RunPart(part);
    digest.Finish();
  } catch (...) {
    member.Failure = std::current_exception();  // the parts' bookkeeping found no memory
  }
}

}  // namespace arkwell
