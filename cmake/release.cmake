# What a release is made of: the installed files, the Debian packages and Windows zips, and
# the source archive (the dist target).
include(GNUInstallDirs)

configure_file(doc/tamsel.1.in ${CMAKE_CURRENT_BINARY_DIR}/tamsel.1 @ONLY)

# The changelog's top entry names the version being released.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS CHANGELOG)
file(STRINGS CHANGELOG changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^tamsel \\(([^)]+)\\)")
  message(FATAL_ERROR "CHANGELOG: the first line is not a Debian changelog entry heading, "
                      "\"tamsel (VERSION) unstable; urgency=medium\"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "CHANGELOG: its top entry is for version ${CMAKE_MATCH_1}, but "
                      "project(VERSION) is ${PROJECT_VERSION}: add an entry for ${PROJECT_VERSION} "
                      "at the top, or correct the version")
endif()

# The package's maintainer, as Debian's own tools find it: DEBFULLNAME and DEBEMAIL, or a
# DEBEMAIL of the form "Name <address>".
set(TAMSEL_MAINTAINER "The tamsel developers <tamsel@example.org>"
    CACHE STRING "Maintainer of the Debian packages, \"Name <address>\"; DEBFULLNAME and DEBEMAIL take precedence")
if(DEFINED ENV{DEBEMAIL} AND "$ENV{DEBEMAIL}" MATCHES "<.+>")
  set(tamsel_maintainer "$ENV{DEBEMAIL}")
elseif(DEFINED ENV{DEBEMAIL} AND DEFINED ENV{DEBFULLNAME})
  set(tamsel_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
  set(tamsel_maintainer "${TAMSEL_MAINTAINER}")
endif()

if(WIN32)
  # Everything in one folder, the layout of the zip.
  install(TARGETS tamsel RUNTIME DESTINATION .)
  install(FILES README.md LICENSE DESTINATION .)
  install(DIRECTORY examples DESTINATION .)
elseif(NOT EMSCRIPTEN)
  # Debian's copyright file in its machine-readable form, made from LICENSE: the licence's
  # text, without its title and copyright line, as an indented field.
  file(READ LICENSE licence)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" copyright_line "${licence}")
  set(tamsel_copyright "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "^.*\nCopyright[^\n]*\n\n" "" licence_text "${licence}")
  string(REGEX REPLACE "\n+$" "" licence_text "${licence_text}")
  string(REPLACE "\n\n" "\n.\n" licence_text "${licence_text}")
  string(REPLACE "\n" "\n " licence_text " ${licence_text}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: tamsel

Files: *
Copyright: ${tamsel_copyright}
License: Expat
${licence_text}
")

  # Debian's tools compress the manual page and the changelog so, without a time stamp.
  find_program(TAMSEL_GZIP gzip REQUIRED)
  # Each file as SOURCE and the name it is installed under.
  set(compressed "")
  foreach(pair "${CMAKE_CURRENT_BINARY_DIR}/tamsel.1|tamsel.1" "${PROJECT_SOURCE_DIR}/CHANGELOG|changelog")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 source)
    list(GET pair 1 name)
    set(plain ${CMAKE_CURRENT_BINARY_DIR}/compressed/${name})
    add_custom_command(OUTPUT ${plain}.gz
                       COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain}
                       COMMAND ${TAMSEL_GZIP} -9nf ${plain}
                       DEPENDS ${source} VERBATIM)
    list(APPEND compressed ${plain}.gz)
  endforeach()
  add_custom_target(compressed_docs ALL DEPENDS ${compressed})

  install(TARGETS tamsel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/compressed/tamsel.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md LICENSE ${CMAKE_CURRENT_BINARY_DIR}/copyright
                ${CMAKE_CURRENT_BINARY_DIR}/compressed/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(DIRECTORY examples DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME tamsel)
set(CPACK_PACKAGE_VENDOR "The tamsel developers")
set(CPACK_PACKAGE_CONTACT "${tamsel_maintainer}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert a listing of AVR program words into an Intel HEX file")
set(CPACK_PACKAGE_DESCRIPTION
  "tamsel reads a plain-text listing of 16-bit AVR program words (hexadecimal\n\
words, word-address directives and comments) on standard input and writes an\n\
Intel HEX file for a flash programmer on standard output. Every file starts\n\
with a built-in image holding a serial routine that the listing can call to\n\
print a byte over the USART.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
set(tamsel_cpack_cross "")
if(CMAKE_CROSSCOMPILING AND NOT WIN32 AND NOT EMSCRIPTEN)
  # The package's architecture is the target's, as Debian names it (arm64, armhf).
  execute_process(COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
                  OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(failed OR NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    message(WARNING "dpkg-architecture does not know ${CMAKE_LIBRARY_ARCHITECTURE}: no Debian package")
  endif()
  configure_file(cmake/deb-cross-depends.cmake.in deb-cross-depends.cmake.in @ONLY)
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/deb-cross-depends.cmake
       INPUT ${CMAKE_CURRENT_BINARY_DIR}/deb-cross-depends.cmake.in)
  set(tamsel_cpack_cross "include(${CMAKE_CURRENT_BINARY_DIR}/deb-cross-depends.cmake)\n")
endif()

# Packages made from the same tree are the same file: their files' times are those of the
# changelog's top entry, unless SOURCE_DATE_EPOCH says otherwise.
find_program(TAMSEL_DPKG_PARSECHANGELOG dpkg-parsechangelog)
set(tamsel_cpack_time "")
if(TAMSEL_DPKG_PARSECHANGELOG)
  execute_process(COMMAND ${TAMSEL_DPKG_PARSECHANGELOG} -l ${PROJECT_SOURCE_DIR}/CHANGELOG -STimestamp
                  OUTPUT_VARIABLE release_time OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed)
  if(failed OR NOT release_time MATCHES "^[0-9]+$")
    message(FATAL_ERROR "CHANGELOG: dpkg-parsechangelog finds no time in its top entry")
  endif()
  set(tamsel_cpack_time "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n  set(ENV{SOURCE_DATE_EPOCH} ${release_time})\nendif()\n")
else()
  message(STATUS "dpkg-parsechangelog not found (dpkg-dev): packages carry the build's file times")
endif()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/cpack-project.cmake
     "# Read by cpack.\n${tamsel_cpack_time}${tamsel_cpack_cross}")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/cpack-project.cmake)
if(NOT EMSCRIPTEN)
  include(CPack)
  # A source archive holds the committed tree (the dist target); cpack's own would take the
  # working copy, build directories included, so its package_source target is not made.
  file(REMOVE ${CMAKE_BINARY_DIR}/CPackSourceConfig.cmake)
endif()

# The source archive of a release: the committed tree, under tamsel-<version>/.
add_custom_target(dist
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
          -DARCHIVE=${CMAKE_BINARY_DIR}/tamsel-${PROJECT_VERSION}.tar.gz
          -DPREFIX=tamsel-${PROJECT_VERSION}/ -P ${PROJECT_SOURCE_DIR}/cmake/dist.cmake
  VERBATIM)
