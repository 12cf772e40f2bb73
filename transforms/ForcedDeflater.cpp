/*
 * Turns everything Append gathered into the finished stream in one call.
 */
#include "transforms/ForcedDeflater.h"

#include "transforms/BlockCompress.h"

namespace arkwell {

TBuffer TSerialDeflater::Finish() {
  return FinishBlockStream(Input_, {});
}

}  // namespace arkwell
