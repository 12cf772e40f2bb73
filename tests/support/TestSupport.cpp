/*
 * Gives tests a scratch directory to work in and turns what a run left on disk into values they
 * can compare. Files are read whole through ReadFile, which the byte reader and both tree maps
 * build on. The maps are keyed by path relative to the root, so trees in different scratch
 * directories compare equal when their contents do. Failed writes and broken archives are reported
 * as test failures without stopping the caller.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "platform/HostNames.h"
#include "platform/TargetDirectory.h"

namespace arkwell::test {

TScratchDir::TScratchDir() : TScratchDir(fs::temp_directory_path()) {}

TScratchDir::TScratchDir(const fs::path& base) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (;;) {
    fs::path candidate = base / ("arkwell-test-" + std::to_string(random()));
    // False means the directory already exists, perhaps from another test process, so another
    // number is drawn. Other errors throw, which keeps the loop from spinning on a base that
    // cannot be written.
    if (fs::create_directory(candidate)) {
      Path_ = candidate;
      return;
    }
  }
}

TScratchDir::~TScratchDir() {
  std::error_code ignored;
  // Give back permissions a test took away, so that everything can go.
  for (auto it = fs::recursive_directory_iterator(
           Path_, fs::directory_options::skip_permission_denied, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // is_directory follows links, so links are left out: changing permissions through one would
    // alter a directory outside the scratch tree. The permissions are added before the increment,
    // which is what lets the iterator descend into the directory.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  // The iterator does not visit the root itself.
  fs::permissions(Path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(Path_, ignored);
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  // A bare file name has an empty parent path, which create_directories would not accept.
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  std::string text = ReadFile(path);
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::string Arkwell2Path() {
  return ARKWELL2_PATH;
}
std::string Arkwell3Path() {
  return ARKWELL3_PATH;
}
std::string ArkwellUnpackPath() {
  return ARKWELLUNPACK_PATH;
}

TReadArchive ReadArchive(const fs::path& archive) {
  const std::vector<std::uint8_t> bytes = ReadBytes(archive);
  try {
    return ReadEveryMember(bytes);
  } catch (const EError& error) {
    ADD_FAILURE() << archive << ": " << error.Kind() << ": " << error.what();
  }
  return {};
}

std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  if (!fs::exists(fs::symlink_status(root))) return entries;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    // Lexically: fs::relative would resolve a link to where it leads.
    const std::string name = item.path().lexically_relative(root).string();
    // The link test must come first, because is_directory follows links and would record a link to
    // a directory as "/".
    if (item.is_symlink()) {
      entries[name] = "-> " + fs::read_symlink(item.path()).string();
    } else if (item.is_directory()) {
      entries[name] = "/";
    } else {
      entries[name] = ReadFile(item.path());
    }
  }
  return entries;
}

std::string ListingPath(const fs::path& directory) {
  return directory.string() + platform::PathSeparator();
}

std::map<std::string, platform::TDirEntry> ListDirectory(const fs::path& directory) {
  platform::TDirectoryListing listing;
  std::map<std::string, platform::TDirEntry> entries;
  if (!listing.Open(ListingPath(directory))) return entries;
  platform::TDirEntry entry;
  while (listing.Next(entry)) entries[entry.Name] = entry;
  return entries;
}

std::map<std::string, std::string> TreeContents(const fs::path& root) {
  if (!fs::exists(fs::symlink_status(root))) return {};
  std::map<std::string, std::string> contents;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    // Directories get no key of their own, so an empty one does not show in the result.
    if (!item.is_regular_file()) continue;
    std::string name;
    for (const fs::path& level : fs::relative(item.path(), root)) {
      if (!name.empty()) name += '\\';
      name += HostName(level);
    }
    contents[name] = ReadFile(item.path());
  }
  return contents;
}

// Directories with the prefix count too, but root's own name is not tested. A missing root makes
// the iterator throw, whereas Snapshot and TreeContents return an empty map.
std::vector<fs::path> TemporariesBelow(const fs::path& root) {
  std::vector<fs::path> found;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (item.path().filename().string().starts_with(platform::kTemporaryPrefix)) {
      found.push_back(item.path());
    }
  }
  return found;
}

}  // namespace arkwell::test
