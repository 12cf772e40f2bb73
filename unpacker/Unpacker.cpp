/*
 * Carries one run from raw arguments to exit status. A command-line fault ends it with the usage
 * text before the archive is opened. Otherwise the archive's directory is read and handed to the
 * listing, testing or extracting code. Faults from all of these steps gather in one TFaultReport,
 * whose count decides the exit status.
 */
#include "unpacker/Unpacker.h"

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "archiver/ConsoleText.h"
#include "format/ArchiveReader.h"
#include "format/ByteSource.h"
#include "platform/Platform.h"
#include "platform/TargetDirectory.h"
#include "unpacker/ExtractMembers.h"
#include "unpacker/FaultReport.h"
#include "unpacker/ListMembers.h"
#include "unpacker/TestMembers.h"
#include "unpacker/UnpackCommandLine.h"

namespace arkwell {

namespace {

constexpr const char* kUsage =
    "usage: ArkwellUnpack [/list | /test] <archive> [<target directory>]  (Arkwell " ARKWELL_VERSION
    ")";

void Unpack(const TUnpackSettings& settings, unsigned workers, TFaultReport& report) {
  platform::TOpenFailure failure;
  std::optional<platform::TFile> archive =
      platform::TFile::OpenForRead(settings.ArchivePath, failure);
  if (!archive) {
    report.Fault("cannot open the archive: " + failure.Message());
    return;
  }
  TFileSource source(*archive);
  // Reading the directory comes before the choice of mode, so all three modes depend on it
  // succeeding.
  const TArchiveDirectory directory = ReadArchiveDirectory(source);
  switch (settings.Mode) {
    case TUnpackMode::List:
      ListMembers(directory);
      return;
    case TUnpackMode::Test:
      TestMembers(source, directory, workers, report);
      return;
    case TUnpackMode::Extract: {
      // Opened only now, so that a broken archive creates no target.
      const platform::TTargetDirectory target(settings.TargetDir);
      ExtractMembers(source, directory, target, TExtractOptions{settings.Overwrite, workers},
                     report);
      return;
    }
  }
}

}  // namespace

int RunUnpacker(int argc, const char* const* argv) {
  return RunUnpacker(argc, argv, platform::OnlineCores());
}

int RunUnpacker(int argc, const char* const* argv, unsigned workers) {
  platform::InitProcess();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  TUnpackSettings settings;
  const std::string fault = ParseUnpackCommandLine(arguments, settings);
  if (!fault.empty()) {
    platform::WriteError("ArkwellUnpack: " + ConsoleText(fault) + "\n" + kUsage + "\n");
    return kUnpackUsageFault;
  }
  // Created after parsing because it needs the archive path, and outside the try block so that the
  // handlers can still report to it.
  TFaultReport report(settings.ArchivePath);
  try {
    Unpack(settings, workers, report);
  } catch (const EError& error) {
    report.Fault(error.what());
  } catch (const std::bad_alloc&) {
    report.Fault("out of memory");
  }
  // Faults reported without an exception count too, so a run that reached its end can still return
  // kUnpackFailed.
  return report.Count() == 0 ? kUnpackSucceeded : kUnpackFailed;
}

}  // namespace arkwell
