// The host-independent part of TFile: ownership of its handle. Each host's
// platform file opens, reads, writes and closes.
#include <utility>

#include "platform/File.h"
#include "platform/OwnedHandle.h"

namespace arkwell::platform {

TFile::TFile(TOwnedHandle handle, std::string path)
    : Handle_(std::make_unique<TOwnedHandle>(std::move(handle))), Path_(std::move(path)) {}

TFile::TFile(TFile&& other) noexcept = default;
TFile& TFile::operator=(TFile&& other) noexcept = default;
TFile::~TFile() = default;

}  // namespace arkwell::platform
