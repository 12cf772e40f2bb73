/*
 * Moves the form the parts produced into the member; on failure its bytes are dropped and the
 * exception kept for the commit to rethrow.
 */
#include "engine/MemberDigest.h"

namespace arkwell {

void TMemberDigest::Finish() noexcept {
  try {
    const TStoredForm form = Store_.Finish();
    Member_.Crc = form.Crc;
    Member_.Compressed = form.Compressed;
  } catch (...) {
    Member_.Data = TBuffer();
    Member_.Failure = std::current_exception();
  }
}

}  // namespace arkwell
