# What `cmake --install` puts where (GNUInstallDirs under CMAKE_INSTALL_PREFIX, /usr in the
# package): the programs, their man pages, the samples, the README and the copyright. The spy
# joins, with its socket directory, when its target exists.
include(GNUInstallDirs)
# What installs without a component of its own belongs to the programs' package.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME nestora)

set(NESTORA_MAINTAINER "The Nestora developers <nestora@example.org>"
    CACHE STRING "The package's maintainer, as the Debian control file and changelog give it")

set(nestora_programs zuno zunousf dsz dropinfo)
if(TARGET kavrin-spy)
  list(APPEND nestora_programs kavrin-spy)
endif()
set(nestora_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/nestora)

install(TARGETS ${nestora_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(NESTORA_MAN_DIR)
  foreach(program ${nestora_programs})
    install(FILES ${NESTORA_MAN_DIR}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
  install(FILES ${NESTORA_MAN_DIR}/zuno.dat.5.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
endif()

install(DIRECTORY ${PROJECT_SOURCE_DIR}/demo/samples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/nestora)

# Debian's changelog of a native package, gzipped as Debian keeps it.
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog
               @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/packaging/changelog > ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog)
add_custom_target(package_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
              ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${nestora_docdir})

if(TARGET kavrin-spy)
  # The directory of the sessions' sockets and its group, made at boot (and by the package's
  # postinst). systemd reads lib/tmpfiles.d and lib/sysusers.d of /usr and /usr/local alike,
  # never a multiarch library directory.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/tmpfiles.conf
          DESTINATION lib/tmpfiles.d RENAME nestora.conf)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/sysusers.conf
          DESTINATION lib/sysusers.d RENAME nestora.conf)
endif()
