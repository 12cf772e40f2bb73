# Install rules, manual pages and the Debian packages (cpack -G DEB): arkwell
# (the programs, component "programs"), libarkwell1 (the shared library,
# "runtime"), libarkwell-dev (headers, the .so link, the static library,
# the CMake package and the pkg-config file, "development"), python3-arkwell
# (the Python module, "python") and, where it is built, arkwell-mount
# ("mount"), so that only that package needs FUSE. Included last from the
# root CMakeLists.txt, once every target exists.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Directories that the install creates on the way are 0755, whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(ARKWELL_PROGRAMS Arkwell2 Arkwell3)
if(TARGET ArkwellUnpack)
  list(APPEND ARKWELL_PROGRAMS ArkwellUnpack)
endif()

install(TARGETS ${ARKWELL_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
if(TARGET arkwell-mount)
  install(TARGETS arkwell-mount RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT mount)
endif()

set(ARKWELL_RUNTIME_PACKAGE libarkwell${ARKWELL_ABI_VERSION})
set(ARKWELL_DOC_ROOT "${CMAKE_INSTALL_DATAROOTDIR}/doc")
set(ARKWELL_DOC_DIR "${ARKWELL_DOC_ROOT}/arkwell")
if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/docs/format.md")
  install(FILES docs/format.md DESTINATION ${ARKWELL_DOC_DIR} COMPONENT programs)
endif()

# Each package's copyright file, in Debian's machine-readable form, made
# from LICENSE: the license text after its copyright line, indented, with
# "." for the empty lines.
file(READ "${CMAKE_CURRENT_SOURCE_DIR}/LICENSE" ARKWELL_LICENSE)
string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]*\n\n" "" ARKWELL_LICENSE_BODY "${ARKWELL_LICENSE}")
string(REGEX REPLACE "\n+$" "" ARKWELL_LICENSE_BODY "${ARKWELL_LICENSE_BODY}")
string(REPLACE "\n\n" "\n.\n" ARKWELL_LICENSE_BODY "${ARKWELL_LICENSE_BODY}")
string(REPLACE "\n" "\n " ARKWELL_LICENSE_BODY "${ARKWELL_LICENSE_BODY}")
set(ARKWELL_COPYRIGHT "${CMAKE_CURRENT_BINARY_DIR}/copyright")
file(WRITE "${ARKWELL_COPYRIGHT}"
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: Arkwell\n\n"
  "Files: *\n"
  "Copyright: 2026 the Arkwell authors\n"
  "License: Expat\n ${ARKWELL_LICENSE_BODY}\n")
install(FILES "${ARKWELL_COPYRIGHT}" DESTINATION ${ARKWELL_DOC_DIR} COMPONENT programs)
if(TARGET arkwell-mount)
  install(FILES "${ARKWELL_COPYRIGHT}" DESTINATION "${ARKWELL_DOC_ROOT}/arkwell-mount"
    COMPONENT mount)
endif()

# libarkwell, where the shared library is built.
if(TARGET arkwell)
  set(ARKWELL_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/Arkwell")
  install(TARGETS arkwell EXPORT ArkwellTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
  install(TARGETS arkwell_static EXPORT ArkwellTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  install(FILES include/arkwell/arkwell.h include/arkwell/arkwell.hpp
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/arkwell COMPONENT development)
  install(FILES "${ARKWELL_COPYRIGHT}"
    DESTINATION "${ARKWELL_DOC_ROOT}/${ARKWELL_RUNTIME_PACKAGE}" COMPONENT runtime)
  install(FILES "${ARKWELL_COPYRIGHT}" docs/api.md
    DESTINATION "${ARKWELL_DOC_ROOT}/libarkwell-dev" COMPONENT development)

  # find_package(Arkwell 1.2 CONFIG REQUIRED): Arkwell::arkwell (shared) and
  # Arkwell::arkwell_static.
  install(EXPORT ArkwellTargets NAMESPACE Arkwell:: DESTINATION ${ARKWELL_CMAKE_DIR}
    COMPONENT development)
  configure_package_config_file(cmake/ArkwellConfig.cmake.in
    "${CMAKE_CURRENT_BINARY_DIR}/ArkwellConfig.cmake" INSTALL_DESTINATION ${ARKWELL_CMAKE_DIR})
  write_basic_package_version_file("${CMAKE_CURRENT_BINARY_DIR}/ArkwellConfigVersion.cmake"
    COMPATIBILITY SameMajorVersion)
  install(FILES "${CMAKE_CURRENT_BINARY_DIR}/ArkwellConfig.cmake"
    "${CMAKE_CURRENT_BINARY_DIR}/ArkwellConfigVersion.cmake"
    DESTINATION ${ARKWELL_CMAKE_DIR} COMPONENT development)

  # arkwell.pc names the prefix the install goes to (cpack's /usr, or
  # cmake --install --prefix), so it is written at install time.
  install(CODE "
    set(ARKWELL_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    set(ARKWELL_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
    set(ARKWELL_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
    set(ARKWELL_PC_VERSION \"${PROJECT_VERSION}\")
    configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/cmake/arkwell.pc.in\"
      \"${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/arkwell.pc\" @ONLY)
    file(INSTALL \"${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/arkwell.pc\"
      DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\")"
    COMPONENT development)
endif()

# The Python module, pure Python over libarkwell.so.1, where Debian's
# python3 looks for modules of every Python 3 version.
if(TARGET arkwell)
  install(DIRECTORY python/arkwell DESTINATION lib/python3/dist-packages COMPONENT python
    FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "__pycache__" EXCLUDE)
  install(FILES "${ARKWELL_COPYRIGHT}" DESTINATION "${ARKWELL_DOC_ROOT}/python3-arkwell"
    COMPONENT python)
endif()

# Manual pages: the source pages' footer reads "Arkwell", so that they read
# well with man -l; the built copies get PROJECT_VERSION after it. On hosts
# with gzip they are installed compressed, as Debian does.
if(NOT WIN32)
  set(ARKWELL_MAN_SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}/docs/man")
  set(ARKWELL_MAN_DIR "${CMAKE_CURRENT_BINARY_DIR}/man")
  find_program(ARKWELL_GZIP gzip)
  set(ARKWELL_MAN_PAGES)
  set(ARKWELL_MAN_FILES)
  set(ARKWELL_MOUNT_MAN_FILES)
  set(ARKWELL_PAGED_PROGRAMS ${ARKWELL_PROGRAMS})
  if(TARGET arkwell-mount)
    list(APPEND ARKWELL_PAGED_PROGRAMS arkwell-mount)
  endif()
  foreach(program IN LISTS ARKWELL_PAGED_PROGRAMS)
    set(page "${ARKWELL_MAN_DIR}/${program}.1")
    set(source "${ARKWELL_MAN_SOURCE_DIR}/${program}.1")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
    file(READ "${source}" text)
    set(footer [["Arkwell" "User Commands"]])
    string(FIND "${text}" "${footer}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${source}: its .TH line lacks the footer ${footer}")
    endif()
    string(REPLACE "${footer}" "\"Arkwell ${PROJECT_VERSION}\" \"User Commands\"" text "${text}")
    # Written only when it changed, so that an unchanged page is not rebuilt.
    set(built "")
    if(EXISTS "${page}")
      file(READ "${page}" built)
    endif()
    if(NOT built STREQUAL text)
      file(WRITE "${page}" "${text}")
    endif()
    list(APPEND ARKWELL_MAN_PAGES "${page}")
    if(ARKWELL_GZIP)
      add_custom_command(OUTPUT "${page}.gz"
        COMMAND "${ARKWELL_GZIP}" -9 -n -c "${page}" > "${page}.gz"
        DEPENDS "${page}"
        COMMENT "Compressing the manual page ${program}.1"
        VERBATIM)
      set(page "${page}.gz")
    endif()
    if(program STREQUAL "arkwell-mount")
      list(APPEND ARKWELL_MOUNT_MAN_FILES "${page}")
    else()
      list(APPEND ARKWELL_MAN_FILES "${page}")
    endif()
  endforeach()
  add_custom_target(arkwell_man_pages ALL DEPENDS ${ARKWELL_MAN_FILES} ${ARKWELL_MOUNT_MAN_FILES})
  install(FILES ${ARKWELL_MAN_FILES} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT programs)
  if(ARKWELL_MOUNT_MAN_FILES)
    install(FILES ${ARKWELL_MOUNT_MAN_FILES} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1"
      COMPONENT mount)
  endif()

  # Every page must format without a single groff warning. Exit status 77
  # marks the test skipped where groff is not installed.
  if(ARKWELL_TESTS)
    add_test(NAME ManPages
      COMMAND sh -c [[
        command -v groff >/dev/null || { echo "groff is not installed: skipped"; exit 77; }
        status=0
        for page in "$@"; do
          warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z "$page" 2>&1) || status=1
          if [ -n "$warnings" ]; then printf '%s:\n%s\n' "$page" "$warnings"; status=1; fi
        done
        exit $status]] sh ${ARKWELL_MAN_PAGES})
    set_tests_properties(ManPages PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endif()

# The Debian packages: <package>_<version>_<architecture>.deb, one per
# component.
set(CPACK_PACKAGE_NAME arkwell)
set(CPACK_PACKAGE_VENDOR "Arkwell")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Arkwell maintainers <maintainers@arkwell.invalid>")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends is worked out by dpkg-shlibdeps from the libraries each package's
# binaries link; libarkwell1 gets a shlibs file, so that programs built
# against it depend on it in turn.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME arkwell)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "console archiver for APK archives
Arkwell2 and Arkwell3 pack a directory tree into one APK archive of format
generation 2 or 3, each member optionally deflate-compressed and scrambled
(scrambling is not encryption).")
if(TARGET ArkwellUnpack)
  string(APPEND CPACK_DEBIAN_PROGRAMS_DESCRIPTION
    "\nArkwellUnpack lists, tests and extracts archives of both generations.")
endif()
set(CPACK_COMPONENTS_ALL programs)

if(TARGET arkwell-mount)
  list(APPEND CPACK_COMPONENTS_ALL mount)
  set(CPACK_DEBIAN_MOUNT_PACKAGE_NAME arkwell-mount)
  set(CPACK_DEBIAN_MOUNT_PACKAGE_SECTION utils)
  # fusermount3, for unmounting and for mounts by users other than root;
  # the libraries it loads are added by dpkg-shlibdeps.
  set(CPACK_DEBIAN_MOUNT_PACKAGE_DEPENDS fuse3)
  set(CPACK_DEBIAN_MOUNT_DESCRIPTION "mount APK archives as read-only directories
arkwell-mount shows an APK archive of generation 2 or 3 as a read-only
directory tree through FUSE, so that any program can list and read its
members without extracting them. Each member is checked against its
length and CRC-32 when it is first opened.")
endif()

if(TARGET arkwell)
  list(APPEND CPACK_COMPONENTS_ALL runtime development)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${ARKWELL_RUNTIME_PACKAGE})
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "library for reading and writing APK archives
libarkwell reads and writes archives of format generations 2 and 3 through
a C API: every member's directory record, and its original bytes checked
against their length and CRC-32; members stored as the archivers store
them. Every archive is treated as hostile until checked.")
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libarkwell-dev)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  # zlib's development files: the static library and the CMake package need them.
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "${ARKWELL_RUNTIME_PACKAGE} (= ${PROJECT_VERSION}), zlib1g-dev")
  set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "library for reading and writing APK archives (development files)
The C header <arkwell/arkwell.h>, the header-only C++ API
<arkwell/arkwell.hpp>, the static library, the CMake package
(find_package(Arkwell)) and the pkg-config file (arkwell) for building
programs against libarkwell.")
  list(APPEND CPACK_COMPONENTS_ALL python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-arkwell)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
  # No binaries: the library it loads is named here, at the version it was
  # written against, whose functions it binds.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3, ${ARKWELL_RUNTIME_PACKAGE} (>= ${PROJECT_VERSION})")
  # Byte-compiled on installation, the compiled files removed before removal.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA
    "${CMAKE_CURRENT_SOURCE_DIR}/python/debian/postinst"
    "${CMAKE_CURRENT_SOURCE_DIR}/python/debian/prerm")
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION "Python 3 module for reading and writing APK archives
import arkwell: archives opened, listed, tested, read member by member or
as seekable files and extracted; archives written from bytes, files,
streams and whole trees. Pure Python over libarkwell's C API, with the
habits of the zipfile module.")
endif()
include(CPack)
