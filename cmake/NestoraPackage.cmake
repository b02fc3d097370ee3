# The Debian package, from the same build as `cmake --install`: `cpack -G DEB` in the build
# directory gives nestora_<version>_amd64.deb. dpkg-shlibdeps finds the libraries the programs
# link; lrzsz is the transfer's own.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nestora)
set(CPACK_PACKAGE_VENDOR "The Nestora developers")
set(CPACK_PACKAGE_CONTACT "${NESTORA_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "BBS door that hands a waiting private file to one caller")
# The number of drop-file kinds as the table of kinds has it, in words.
include(${PROJECT_SOURCE_DIR}/cmake/NestoraDropFileKinds.cmake)
list(LENGTH drop_file_rows nestora_kinds)
set(nestora_number_words one two three four five six seven eight nine ten eleven twelve thirteen
    fourteen fifteen sixteen seventeen eighteen nineteen twenty)
math(EXPR nestora_kinds_index "${nestora_kinds} - 1")
list(GET nestora_number_words ${nestora_kinds_index} nestora_kinds_word)
# The long description, in lines Debian shows as they are (at most 80 columns).
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Nestora lets the sysop of a bulletin-board system leave a file for one"
  "particular caller, and lets that caller collect it, with the command lines,"
  "files, screens and texts of the DOS door it follows."
  ""
  "The door zuno reads the drop files of ${nestora_kinds_word} kinds of BBS and sends the file"
  "with ZMODEM, YMODEM or XMODEM through lrzsz; zunousf, the sysop's utility for"
  "Spitfire, leaves a file for a user; dsz is a DSZ-compatible front for lrzsz;"
  "dropinfo shows what the door reads from a drop file.")
if(TARGET kavrin-spy)
  string(APPEND CPACK_PACKAGE_DESCRIPTION
         "\n\nkavrin-spy watches and steers a running door session from any terminal.")
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS lrzsz)
if(TARGET kavrin-spy)
  set(CPACK_DEBIAN_NESTORA_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/postinst)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

# One package per component: nestora (the programs), libkavrin1 (the door kit's shared
# library) and libkavrin-dev (what a door author builds with).
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL nestora libkavrin1 libkavrin-dev)
set(CPACK_DEBIAN_NESTORA_PACKAGE_NAME nestora)
set(CPACK_DEBIAN_NESTORA_DESCRIPTION
    "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
# Each component's description starts with its own summary line; a package-wide summary would
# be put in front of every one.
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
set(CPACK_DEBIAN_LIBKAVRIN1_PACKAGE_NAME libkavrin1)
set(CPACK_DEBIAN_LIBKAVRIN1_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBKAVRIN1_PACKAGE_DEPENDS "")
set(CPACK_DEBIAN_LIBKAVRIN1_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/libkavrin1/triggers)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
string(JOIN "\n" CPACK_DEBIAN_LIBKAVRIN1_DESCRIPTION
  "BBS door kit for C++ (shared library)"
  "Kavrin is the kit the Nestora door is written with: the drop files of ${nestora_kinds_word}"
  "kinds of BBS read and written back, the caller on a serial line, standard"
  "input and output or the BBS's socket with telnet, UTF-8 callers found out at"
  "the start, the sysop's console with status line, keys and chat, a spy socket,"
  "time limits and carrier loss."
  ""
  "This package holds the shared library that doors built with Kavrin run on.")
set(CPACK_DEBIAN_LIBKAVRIN-DEV_PACKAGE_NAME libkavrin-dev)
set(CPACK_DEBIAN_LIBKAVRIN-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_LIBKAVRIN-DEV_PACKAGE_DEPENDS
    "libkavrin1 (= ${CPACK_PACKAGE_VERSION}), libtelnet-dev")
string(JOIN "\n" CPACK_DEBIAN_LIBKAVRIN-DEV_DESCRIPTION
  "BBS door kit for C++ (development files)"
  "Kavrin is the kit the Nestora door is written with; a door in C++20 uses it"
  "through one small interface (kavrin/door.h) and gets the drop files, the"
  "caller's line, the sysop's console and keys and the time limits for free."
  ""
  "This package holds the headers, the static library, the CMake package"
  "(find_package(Kavrin)), the pkg-config file and the reference.")

include(CPack)
