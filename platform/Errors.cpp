/*
 * Composes the whole message before the base class is constructed, as its text is fixed from then
 * on.
 */
#include "platform/Errors.h"

namespace arkwell {

namespace {

std::string InOutMessage(const std::string& operation, const std::string& path, int code,
                         const std::string& text) {
  std::string message = operation + " \"" + path + "\": " + text;
  // A short transfer has no system code, so -1 stays out of the text; other codes, 0 included, are
  // appended.
  if (code != EInOutError::kShortTransferCode) message += " (code " + std::to_string(code) + ")";
  return message;
}

}  // namespace

EInOutError::EInOutError(const std::string& operation, const std::string& path, int code,
                         const std::string& text)
    : EError(InOutMessage(operation, path, code, text)), Code_(code) {}

EInOutError EInOutError::ShortTransfer(const std::string& operation, const std::string& path,
                                       std::size_t moved, std::size_t asked) {
  // With "write", "a", 10 and 20 the message is: write "a": short write: 10 of 20 bytes.
  return EInOutError(operation, path, kShortTransferCode,
                     "short " + operation + ": " + std::to_string(moved) + " of " +
                         std::to_string(asked) + " bytes");
}

}  // namespace arkwell
