# ARKWELL_SANITIZE: "address" builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer (ON, as older build directories have it, means
# the same), "thread" with ThreadSanitizer; the two cannot share a build.
# ARKWELL_FUZZ adds libFuzzer's coverage to AddressSanitizer and
# UndefinedBehaviorSanitizer (clang only).
string(TOLOWER "${ARKWELL_SANITIZE}" _arkwell_sanitize)
if(_arkwell_sanitize STREQUAL "on")
  set(_arkwell_sanitize address)
endif()
if(ARKWELL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ARKWELL_FUZZ needs clang (CXX=clang++)")
  endif()
  if(_arkwell_sanitize STREQUAL "thread")
    message(FATAL_ERROR "ARKWELL_FUZZ runs under AddressSanitizer, not ThreadSanitizer")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
  set(_arkwell_sanitize address)
endif()

if(_arkwell_sanitize STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(_arkwell_sanitize STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(ARKWELL_SANITIZE)
  message(FATAL_ERROR "ARKWELL_SANITIZE is OFF, address or thread (got ${ARKWELL_SANITIZE})")
endif()
