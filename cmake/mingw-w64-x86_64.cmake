# Cross-build for 64-bit Windows with Debian's MinGW-w64 (the -posix
# compilers, whose threads GoogleTest needs). Executables link zlib and the
# C++ runtime statically, so that they import system DLLs only. Tests run
# under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ARKWELL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ARKWELL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ARKWELL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ARKWELL_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ARKWELL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(ARKWELL_WINE wine)
if(ARKWELL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ARKWELL_WINE})
endif()
