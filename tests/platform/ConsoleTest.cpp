// The console's buffering of lines, on a sink that records what reaches each
// stream and in which order (platform::ReplaceConsoleSink), so that no test
// writes to the real standard output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Console.h"
#include "platform/Errors.h"

namespace arkwell::platform {
namespace {

// Each write as "out:<bytes>" or "err:<text>"; output writes fail while Full.
class TRecordingSink final : public TConsoleSink {
 public:
  explicit TRecordingSink(bool terminal) : Terminal_(terminal) {}

  void WriteOutput(std::span<const std::uint8_t> data) override {
    if (Full) throw EInOutError("write", "standard output", 28, "No space left on device");
    Writes.push_back("out:" + std::string(data.begin(), data.end()));
  }
  bool OutputIsTerminal() override { return Terminal_; }
  void WriteErrorText(std::string_view text) override {
    Writes.push_back("err:" + std::string(text));
  }

  std::vector<std::string> Writes;
  bool Full = false;

 private:
  bool Terminal_;
};

// The sink in place for one test; the host's streams again after it.
class TConsoleOn {
 public:
  explicit TConsoleOn(TRecordingSink& sink) { ReplaceConsoleSink(&sink); }
  ~TConsoleOn() { ReplaceConsoleSink(nullptr); }
};

TEST(Console, LinesGatherUnlessOnATerminalAndGoOutBeforeAnythingElse) {
  struct TCase {
    bool Terminal;
    std::vector<std::string> Writes;
  };
  const TCase cases[] = {
      // Gathered: the two lines in one write, before the raw bytes and the error.
      {false, {"out:a\nb\n", "out:raw", "out:c\n", "err:oops\n"}},
      // On a terminal each line at once.
      {true, {"out:a\n", "out:b\n", "out:raw", "out:c\n", "err:oops\n"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Terminal ? "terminal" : "file");
    TRecordingSink sink(c.Terminal);
    TConsoleOn console(sink);
    GatherOutputLines();
    WriteLine("a");
    WriteLine("b");
    WriteOut(std::span(reinterpret_cast<const std::uint8_t*>("raw"), 3));
    WriteLine("c");
    WriteError("oops\n");
    FlushOutput();
    EXPECT_EQ(sink.Writes, c.Writes);
  }
}

// The lines that cannot go out before an error report are not lost silently:
// the report is still written, and the failure is raised once, by the next
// write to standard output.
TEST(Console, AFailureToWriteLinesBeforeAnErrorIsRaisedOnceByTheNextWrite) {
  TRecordingSink sink(false);
  TConsoleOn console(sink);
  GatherOutputLines();
  WriteLine("lost");
  sink.Full = true;
  WriteError("report\n");
  EXPECT_EQ(sink.Writes, std::vector<std::string>{"err:report\n"});
  sink.Full = false;
  EXPECT_THROW(WriteLine("next"), EInOutError);
  WriteLine("after");
  FlushOutput();
  EXPECT_EQ(sink.Writes, (std::vector<std::string>{"err:report\n", "out:after\n"}));
}

}  // namespace
}  // namespace arkwell::platform
