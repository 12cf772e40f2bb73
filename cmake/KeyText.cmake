# Checks ARKWELL_KEY_TEXT and generates the source that holds its bytes, so the
# text is never spelled in the sources themselves.
string(LENGTH "${ARKWELL_KEY_TEXT}" _arkwell_key_length)
if(NOT _arkwell_key_length EQUAL 18 OR NOT "${ARKWELL_KEY_TEXT}" MATCHES "^[ -~]+$")
  message(FATAL_ERROR
    "ARKWELL_KEY_TEXT must be exactly 18 printable ASCII characters (got ${_arkwell_key_length})")
endif()
string(HEX "${ARKWELL_KEY_TEXT}" _arkwell_key_hex)
string(REGEX REPLACE "(..)" "0x\\1, " ARKWELL_KEY_TEXT_BYTES "${_arkwell_key_hex}")
set(ARKWELL_KEY_TEXT_SOURCE "${CMAKE_CURRENT_BINARY_DIR}/generated/ArchiveKeyText.cpp")
configure_file("${CMAKE_CURRENT_SOURCE_DIR}/format/ArchiveKeyText.cpp.in"
               "${ARKWELL_KEY_TEXT_SOURCE}" @ONLY)
