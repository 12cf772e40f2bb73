# The warnings the project's own code is built with, as errors. They go on
# every target that the project's CMake files define, not on what it builds
# from elsewhere (GoogleTest's sources when cross-compiling), and are applied
# once every target exists, so that a new library or test needs no extra line.
set(ARKWELL_WARNINGS -Wall -Wextra -Wpedantic -Wconversion -Wshadow -Werror)
# GCC 12 reports impossible overlaps inside std::string when optimising
# (GCC bug 105329); the warning is noise there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND ARKWELL_WARNINGS -Wno-restrict)
endif()

# Adds ARKWELL_WARNINGS to the compiled targets of directory and of the
# directories below it that lie in the source tree.
function(arkwell_apply_warnings directory)
  get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_compile_options(${target} PRIVATE ${ARKWELL_WARNINGS})
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${subdirectory}" NORMALIZE inside)
    if(inside)
      arkwell_apply_warnings("${subdirectory}")
    endif()
  endforeach()
endfunction()
