/*
 * Runs the program from the command line to the exit status. Arguments are parsed first; help and
 * version are answered at once, and other modes open the archive, read its directory, narrow it to
 * the selected members and pass it to the mode's own function. One TFaultReport goes through all
 * these steps, and its count alone decides between success and failure once an archive is worked
 * on. Faults in single members are reported by the modes; an exception that reaches RunUnpacker
 * ends the run.
 */
#include "unpacker/RunUnpacker.h"

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "format/ArchiveReader.h"
#include "format/ByteSource.h"
#include "platform/Console.h"
#include "platform/ConsoleText.h"
#include "platform/File.h"
#include "platform/Process.h"
#include "unpacker/ExtractMode.h"
#include "unpacker/FaultReport.h"
#include "unpacker/ListMode.h"
#include "unpacker/MemberSelection.h"
#include "unpacker/PipeMode.h"
#include "unpacker/TestMode.h"
#include "unpacker/UnpackerCommandLine.h"

namespace arkwell {

namespace {

// Ends with a line feed because WriteError gets it as it stands after a command-line fault. The
// help text is appended to it and has no final line feed, since WriteLine ends the line.
constexpr const char* kUsage =
    "usage: ArkwellUnpack [/list[:json|:0] | /test | /pipe] [/overwrite | /skip] "
    "[/only:PATTERN]... "
    "[--] <archive> [<target directory>]\n"
    "       ArkwellUnpack /help | /version\n";

constexpr const char* kHelp =
    "\n"
    "Lists, tests and extracts APK archives of generations 2 and 3.\n"
    "\n"
    "  (no mode)              extract the members below <target directory> (the\n"
    "                         current directory when none is given), printing\n"
    "                         each name once its file is written\n"
    "  /list                  list the members: flags, sizes, CRC-32 and name\n"
    "  /list:json             the same for scripts: one JSON object a line\n"
    "  /list:0                the names only, each followed by a byte 0\n"
    "  /test                  check every member's length and CRC-32\n"
    "  /pipe                  write the members' original bytes to standard\n"
    "                         output, one after another, and nothing else\n"
    "  /overwrite             let extraction replace an existing file or link\n"
    "  /skip                  leave an existing file or link as it is, as done\n"
    "  /only:PATTERN          only the members PATTERN selects; may be repeated.\n"
    "                         * is any run of bytes within a level, ? one byte,\n"
    "                         ** as a level any number of levels, \\ or /\n"
    "                         separate levels; a directory selects everything\n"
    "                         below it\n"
    "  --                     end of the options: later arguments are paths\n"
    "  /?, /help, -h, --help  this text\n"
    "  /version, --version    the version\n"
    "\n"
    "Examples:\n"
    "  ArkwellUnpack out.apk restored                extract out.apk below restored\n"
    "  ArkwellUnpack /list out.apk                   list its members\n"
    "  ArkwellUnpack /test out.apk                   check every member\n"
    "  ArkwellUnpack /pipe /only:doc/a.txt out.apk   doc\\a.txt to standard output";

constexpr const char* kVersion = "ArkwellUnpack (Arkwell) " ARKWELL_VERSION;

// Narrows the directory to the members settings.Only selects, reporting each
// pattern that selects none.
void SelectMembers(const TUnpackerSettings& settings, TArchiveDirectory& directory,
                   TFaultReport& report) {
  // Without this return, an empty pattern list would select nothing and leave the directory empty.
  if (settings.Only.empty()) return;
  for (const std::string& pattern : KeepSelectedMembers(settings.Only, directory.Entries)) {
    // The run goes on with the members that other patterns selected, but this fault makes the exit
    // status kUnpackFailed.
    report.Fault("/only:" + pattern + " selects no member");
  }
}

void Unpack(const TUnpackerSettings& settings, unsigned workers, TFaultReport& report) {
  platform::TOpenFailure failure;
  std::optional<platform::TFile> archive =
      platform::TFile::OpenForRead(settings.ArchivePath, failure);
  // A failed open comes back as an empty optional, with the reason in failure, so it is reported
  // here and not by the handlers in RunUnpacker.
  if (!archive) {
    report.Fault("cannot open the archive: " + failure.Message());
    return;
  }
  // The source is built on the archive's file object, and the directory is read through it, so the
  // three are declared in this order and live until the chosen mode returns.
  TFileSource source(*archive);
  TArchiveDirectory directory = ReadArchiveDirectory(source);
  // Must come before the switch: it changes the directory in place, so every mode sees only the
  // selected members, and the totals of a list or test count only those.
  SelectMembers(settings, directory, report);
  switch (settings.Mode) {
    case TUnpackMode::List:
      RunListMode(directory, settings.ListForm);
      return;
    case TUnpackMode::Test:
      RunTestMode(source, directory, workers, report);
      return;
    case TUnpackMode::Pipe:
      RunPipeMode(source, directory, report);
      return;
    case TUnpackMode::Extract:
      RunExtractMode(
          source, directory, settings.TargetDir,
          TExtractOptions{
              .Overwrite = settings.Overwrite, .Skip = settings.Skip, .Threads = workers},
          report);
      return;
    case TUnpackMode::Help:
    case TUnpackMode::Version:
      return;  // answered before any archive is opened
  }
}

// /help or /version on standard output.
int PrintInformation(TUnpackMode mode) {
  // Handles its own errors, since it runs before RunUnpacker has a TFaultReport or enters its try
  // block.
  try {
    if (mode == TUnpackMode::Help) {
      platform::WriteLine(std::string(kUsage) + kHelp);
    } else {
      platform::WriteLine(kVersion);
    }
  } catch (const EError& error) {
    platform::WriteError("ArkwellUnpack: " + ConsoleText(error.what()) + "\n");
    return kUnpackFailed;
  }
  return kUnpackSucceeded;
}

}  // namespace

int RunUnpacker(int argc, const char* const* argv) {
  return RunUnpacker(argc, argv, platform::OnlineCores());
}

int RunUnpacker(int argc, const char* const* argv, unsigned workers) {
  platform::InitProcess();
  // Skips the program's name in argv[0]; argc must therefore be at least 1.
  std::vector<std::string> arguments(argv + 1, argv + argc);
  TUnpackerSettings settings;
  std::string fault;
  if (!ParseUnpackerCommandLine(arguments, settings, fault)) {
    // No archive path is settled yet, so the message starts with the program's name instead of
    // going through TFaultReport.
    platform::WriteError("ArkwellUnpack: " + ConsoleText(fault) + "\n" + kUsage);
    return kUnpackUsageFault;
  }
  if (settings.Mode == TUnpackMode::Help || settings.Mode == TUnpackMode::Version) {
    return PrintInformation(settings.Mode);
  }
  // Declared outside the try block so that the handlers can add to it and the count outlives an
  // exception.
  TFaultReport report(settings.ArchivePath);
  try {
    Unpack(settings, workers, report);
  } catch (const EError& error) {
    report.Fault(error.what());
  } catch (const std::bad_alloc&) {
    // Caught apart from EError because the standard library throws it; it too becomes a counted
    // fault.
    report.Fault("out of memory");
  }
  // Faults of single members count here even when Unpack returned normally.
  return report.Count() == 0 ? kUnpackSucceeded : kUnpackFailed;
}

}  // namespace arkwell
