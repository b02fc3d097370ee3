# The Debian package, from the same build as `cmake --install`: `cpack -G DEB` in the build
# directory gives nestora_<version>_amd64.deb. dpkg-shlibdeps finds the libraries the programs
# link; lrzsz is the transfer's own.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nestora)
set(CPACK_PACKAGE_VENDOR "The Nestora developers")
set(CPACK_PACKAGE_CONTACT "${NESTORA_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "BBS door that hands a waiting private file to one caller")
# The long description, in lines Debian shows as they are (at most 80 columns).
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Nestora lets the sysop of a bulletin-board system leave a file for one"
  "particular caller, and lets that caller collect it, with the command lines,"
  "files, screens and texts of the DOS door it follows."
  ""
  "The door zuno reads the drop files of ten kinds of BBS and sends the file"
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
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/postinst)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

include(CPack)
