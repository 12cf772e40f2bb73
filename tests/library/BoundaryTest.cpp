// What the exported functions' boundary makes of each exception the core can
// raise: the result code and the calling thread's message. Codes no input
// can reach through the C API (ARKWELL_ERROR_RANGE for a reader,
// ARKWELL_ERROR_COMPRESSION) are checked here.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

#include "format/ArchiveReader.h"
#include "library/Boundary.h"
#include "transforms/Compress.h"

namespace arkwell::library {
namespace {

struct TCase {
  const char* Name;
  std::function<void()> Body;
  int Code;
  const char* Message;
};

TEST(Boundary, EachExceptionBecomesItsCodeAndMessage) {
  const TCase cases[] = {
      {"refused call", [] { throw ECodedError(ARKWELL_ERROR_NOT_FOUND, "no such member"); },
       ARKWELL_ERROR_NOT_FOUND, "no such member"},
      {"format", [] { throw EFormatError("bad CRC-32 for a.txt"); }, ARKWELL_ERROR_FORMAT,
       "bad CRC-32 for a.txt"},
      {"input and output", [] { throw EInOutError("read", "x.apk", 5, "Input/output error"); },
       ARKWELL_ERROR_IO, "read \"x.apk\": Input/output error (code 5)"},
      {"range", [] { throw ERangeError("a member must be smaller than 2 GiB"); },
       ARKWELL_ERROR_RANGE, "a member must be smaller than 2 GiB"},
      {"compression", [] { throw ECompressionError("Fehler"); }, ARKWELL_ERROR_COMPRESSION,
       "Fehler"},
      {"memory", [] { throw std::bad_alloc(); }, ARKWELL_ERROR_MEMORY, "out of memory"},
      {"another standard exception", [] { throw std::runtime_error("thread not started"); },
       ARKWELL_ERROR_IO, "thread not started"},
      {"anything else", [] { throw 42; }, ARKWELL_ERROR_IO, "unknown failure"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Guarded(c.Body), c.Code);
    EXPECT_STREQ(arkwell_last_error(), c.Message);
  }
}

TEST(Boundary, ASuccessLeavesTheLastFailure) {
  EXPECT_EQ(Guarded([] { throw EFormatError("earlier"); }), ARKWELL_ERROR_FORMAT);
  EXPECT_EQ(Guarded([] {}), ARKWELL_OK);
  EXPECT_STREQ(arkwell_last_error(), "earlier");
}

}  // namespace
}  // namespace arkwell::library
