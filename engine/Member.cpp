/*
 * Takes a walked file from its listing to bytes that are read, digested and perhaps compressed.
 * ListedMember postpones the opening, while the OpenMember that takes a listing does it at once;
 * both ways end in TakeOpened, which sorts the result into a left-out file, a failure or an open
 * File. ReadMember needs that File, and DigestMember the Data it fills. Both keep what they catch
 * in Failure instead of raising it.
 */
#include "engine/Member.h"

#include "engine/Limits.h"
#include "engine/MemberDigest.h"
#include "format/Limits.h"
#include "platform/Errors.h"
#include "platform/File.h"
#include "platform/Listing.h"
#include "platform/Process.h"

namespace arkwell {

TMember RefusedMember(const std::string& storedName, const std::string& diskPath) {
  TMember member;
  member.StoredName = storedName;
  member.LeftOut = TLeftOut{TFileOutcome::NameRefused, diskPath, {}};
  return member;
}

TMember UnlistedMember(const std::string& diskPath) {
  TMember member;
  member.LeftOut = TLeftOut{TFileOutcome::NotListed, diskPath, {}};
  return member;
}

namespace {

// What opening entry gave: file, or nothing, which failure describes.
void TakeOpened(TMember& member, std::optional<platform::TFile> file,
                const platform::TOpenFailure& failure, const std::string& diskPath,
                const platform::TDirEntry& entry) {
  if (!file) {
    // No separator is put in between, so one that is needed must already end diskPath.
    member.LeftOut = TLeftOut{TFileOutcome::NotOpened, diskPath + entry.Name, failure};
    return;
  }
  if (entry.Size >= kMemberSizeLimit) {
    member.Failure =
        std::make_exception_ptr(MemberTooLarge("file \"" + file->Path() + "\"", entry.Size));
    return;
  }
  member.OriginalSize = static_cast<std::uint32_t>(entry.Size);
  member.File = std::move(file);
}

}  // namespace

TMember ListedMember(const platform::TDirectoryOpener& directory, const platform::TDirEntry& entry,
                     const std::string& storedName) {
  TMember member;
  member.StoredName = storedName;
  member.Directory = directory;
  member.Entry = entry;
  // The cast would cut a size of 4 GiB + 5 to 5; such an entry keeps 0 here, and TakeOpened makes
  // it a Failure once the file opens.
  if (entry.Size < kMemberSizeLimit) member.OriginalSize = static_cast<std::uint32_t>(entry.Size);
  return member;
}

void OpenMember(TMember& member) {
  // Moved out of the member first, so that the opener is given up on return whether or not the
  // file opened.
  const platform::TDirectoryOpener directory = std::move(*member.Directory);
  member.Directory.reset();
  platform::TOpenFailure failure;
  std::optional<platform::TFile> file = directory.OpenFileForRead(member.Entry, failure);
  TakeOpened(member, std::move(file), failure, directory.DiskPath(), member.Entry);
}

TMember OpenMember(const platform::TDirectoryListing& listing, const platform::TDirEntry& entry,
                   const std::string& storedName) {
  TMember member;
  member.StoredName = storedName;
  platform::TOpenFailure failure;
  std::optional<platform::TFile> file = listing.OpenFileForRead(entry, failure);
  TakeOpened(member, std::move(file), failure, listing.DiskPath(), entry);
  return member;
}

void SizeForReading(TMember& member) {
  // From kLargeBuffer on, a buffer is mapped afresh (the archivers' allocator
  // setting, archiver/RunArchiver.cpp), and its first filling, the zeros of
  // resize, took 100 ms for 100 MB in 4 KiB page faults, 15 ms in large pages.
  if (member.OriginalSize >= kLargeBuffer && member.Data.capacity() < member.OriginalSize) {
    // Has to come before resize, whose zeros would touch the pages before they are prepared.
    member.Data.reserve(member.OriginalSize);
    // reserve's storage, not yet touched, begins at data().
    platform::PrepareLargeMemory(std::span(member.Data.data(), member.Data.capacity()));
  }
  member.Data.resize(member.OriginalSize);
}

void ReadMember(TMember& member) {
  try {
    SizeForReading(member);
    member.File->Read(member.Data);
    member.File->Close();
  } catch (...) {
    // A new buffer lets go of the storage, which clear() could keep as capacity.
    member.Data = TBuffer();
    member.Failure = std::current_exception();
  }
  member.File.reset();
}

void DigestMember(TMember& member, bool compress) {
  // Passing over a member that failed earlier also keeps its first Failure from being overwritten.
  if (!member.Adds()) return;
  try {
    TMemberDigest digest(member, compress);
    for (std::size_t part = 0; part < digest.Parts(); ++part) digest.RunPart(part);
    digest.Finish();
  } catch (...) {
    member.Failure = std::current_exception();  // the parts' bookkeeping found no memory
  }
}

}  // namespace arkwell
