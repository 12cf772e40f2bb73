# Install rules, manual pages and the Debian package (cpack -G DEB).
# Included last from the root CMakeLists.txt, once every program target exists.
include(GNUInstallDirs)

# Directories that the install creates on the way are 0755, whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(ARKWELL_PROGRAMS Arkwell2 Arkwell3)
if(TARGET ArkwellUnpack)
  list(APPEND ARKWELL_PROGRAMS ArkwellUnpack)
endif()

install(TARGETS ${ARKWELL_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(ARKWELL_DOC_DIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/arkwell")
if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/docs/format.md")
  install(FILES docs/format.md DESTINATION ${ARKWELL_DOC_DIR})
endif()

# Manual pages: the version goes in from PROJECT_VERSION; on hosts with gzip
# they are installed compressed, as Debian does.
if(NOT WIN32)
  set(ARKWELL_MAN_SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}/docs/man")
  set(ARKWELL_MAN_DIR "${CMAKE_CURRENT_BINARY_DIR}/man")
  find_program(ARKWELL_GZIP gzip)
  set(ARKWELL_MAN_PAGES)
  set(ARKWELL_MAN_FILES)
  foreach(program IN LISTS ARKWELL_PROGRAMS)
    set(page "${ARKWELL_MAN_DIR}/${program}.1")
    configure_file("${ARKWELL_MAN_SOURCE_DIR}/${program}.1" "${page}" @ONLY)
    list(APPEND ARKWELL_MAN_PAGES "${page}")
    if(ARKWELL_GZIP)
      add_custom_command(OUTPUT "${page}.gz"
        COMMAND "${ARKWELL_GZIP}" -9 -n -c "${page}" > "${page}.gz"
        DEPENDS "${page}"
        COMMENT "Compressing the manual page ${program}.1"
        VERBATIM)
      list(APPEND ARKWELL_MAN_FILES "${page}.gz")
    else()
      list(APPEND ARKWELL_MAN_FILES "${page}")
    endif()
  endforeach()
  add_custom_target(arkwell_man_pages ALL DEPENDS ${ARKWELL_MAN_FILES})
  install(FILES ${ARKWELL_MAN_FILES} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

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

# The Debian package: arkwell_<version>_<architecture>.deb.
set(CPACK_PACKAGE_NAME arkwell)
set(CPACK_PACKAGE_VENDOR "Arkwell")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console archiver for APK archives")
set(CPACK_PACKAGE_DESCRIPTION
  "Arkwell2 and Arkwell3 pack a directory tree into one APK archive of format
generation 2 or 3, each member optionally deflate-compressed and scrambled
(scrambling is not encryption).")
if(TARGET ArkwellUnpack)
  string(APPEND CPACK_PACKAGE_DESCRIPTION
    "\nArkwellUnpack lists, tests and extracts archives of both generations.")
endif()
set(CPACK_PACKAGE_CONTACT "Arkwell maintainers <maintainers@arkwell.invalid>")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends is worked out by dpkg-shlibdeps from the libraries the programs link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
