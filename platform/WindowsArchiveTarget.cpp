// Windows implementation of the archive target: the temporary made with
// CREATE_NEW next to the archive's path and marked for removal on close until
// it is finished, so that the system removes it whatever ends the process;
// then given the archive's name with ReplaceFile over an existing archive
// (which keeps that file's attributes and security) or MoveFileEx.
#include <utility>

#include "platform/ArchiveTarget.h"
#include "platform/HostTarget.h"
#include "platform/OwnedHandle.h"
#include "platform/TargetDirectory.h"
#include "platform/WindowsHost.h"

namespace arkwell::platform {

struct TArchiveTarget::TState {
  std::string Temporary;  // the temporary's path
  std::string Path;       // the archive's path as given
  bool Replaces = false;  // a file is there already
};

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The directory part of path, with its separator ("" for a bare name).
std::string DirectoryOf(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/:");
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

// The absolute form of path, which ReplaceFile needs under Wine; path itself
// when it cannot be had.
std::string FullPath(const std::string& path) {
  const DWORD length = ::GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return path;
  std::string full(length, '\0');
  const DWORD written = ::GetFullPathNameA(path.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length) return path;
  full.resize(written);
  return full;
}

}  // namespace

TArchiveTarget::TArchiveTarget(std::unique_ptr<TState> state, TFile file, TFileId written,
                               TFileId previous)
    : State_(std::move(state)),
      File_(std::move(file)),
      WrittenId_(written),
      PreviousId_(previous) {}

TArchiveTarget::TArchiveTarget(TArchiveTarget&& other) noexcept
    : State_(std::move(other.State_)),
      File_(std::move(other.File_)),
      WrittenId_(other.WrittenId_),
      PreviousId_(other.PreviousId_),
      Finished_(other.Finished_) {
  other.Finished_ = true;
}

std::optional<TArchiveTarget> TArchiveTarget::Create(const std::string& path) {
  auto state = std::make_unique<TState>();
  state->Path = path;
  TFileId previous;
  // What is there must be a file that could be written, as the truncate that
  // replaced it in place needed: a directory or a read-only file refuses.
  TOwnedHandle probe = Owned(::CreateFileA(path.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (probe.Valid()) {
    if (::GetFileType(Win(probe)) != FILE_TYPE_DISK) {
      probe.Close();
      TOwnedHandle device = Owned(::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!device.Valid()) return std::nullopt;
      return TArchiveTarget(nullptr, TFile(std::move(device), path), TFileId{}, TFileId{});
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileInformationByHandle(Win(probe), &info)) previous = IdOf(info);
    state->Replaces = true;
  } else {
    const DWORD code = ::GetLastError();
    if (code != ERROR_FILE_NOT_FOUND) return std::nullopt;
  }
  probe.Close();

  const std::string directory = DirectoryOf(path);
  for (;;) {
    state->Temporary = directory + TemporaryName();
    TOwnedHandle file = Owned(::CreateFileA(
        state->Temporary.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
      return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!SetRemoveOnClose(Win(file), true) || !::GetFileInformationByHandle(Win(file), &info)) {
      RaiseLastWindowsError("create", path);
    }
    const TFileId written = IdOf(info);
    return TArchiveTarget(std::move(state), TFile(std::move(file), path), written, previous);
  }
}

void TArchiveTarget::Finish() {
  if (State_ && !SetRemoveOnClose(Win(*File_->Handle_), false)) {
    RaiseLastWindowsError("close", State_->Path);
  }
  File_->Close();
  if (State_) {
    const BOOL placed =
        State_->Replaces
            ? ::ReplaceFileA(
                  FullPath(State_->Path).c_str(), FullPath(State_->Temporary).c_str(), nullptr,
                  REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr)
            : ::MoveFileExA(State_->Temporary.c_str(), State_->Path.c_str(),
                            MOVEFILE_REPLACE_EXISTING);
    if (!placed) RaiseLastWindowsError("give its name to", State_->Path);
  }
  Finished_ = true;
}

TArchiveTarget::~TArchiveTarget() {
  // Still marked, the temporary goes with its handle; unmarked by a Finish
  // that failed, it is removed by name.
  File_.reset();
  if (!Finished_ && State_) ::DeleteFileA(State_->Temporary.c_str());
}

}  // namespace arkwell::platform
