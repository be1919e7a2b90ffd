# Debian packages through CPack, one per component:
#   velmor               the program, its engine modules, menu entry, icon, AppStream file and
#                        manual page
#   libcvelmormusic<N>   the service-client library (N: its major version, the soname's)
#   libcvelmormusic-dev  its headers, static library, link name and pkg-config file
# Dependencies come from the shared libraries the files link (dpkg-shlibdeps). The packages
# install under the prefix the tree was configured with; scripts/package configures /usr.
include(GNUInstallDirs)
set(VELMOR_LIBRARY_PACKAGE libcvelmormusic${PROJECT_VERSION_MAJOR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmor)
set(CPACK_PACKAGE_VENDOR "The Velmor developers")
set(CPACK_PACKAGE_CONTACT "The Velmor developers <maintainers@velmor.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
# Control files get the modes Debian asks for, whatever the checkout's umask gave them.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program library development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME velmor)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION sound)
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION "desktop client for the Velmor music streaming service
Velmor plays music from the Velmor service: a personal feed, a search over
tracks, albums, podcasts and playlists, a play queue, the liked tracks and the
listener's own playlists, with a local audio and cover cache, play reports,
the desktop's media controls and a tray icon.")

# The library loads libcurl at its first transfer rather than linking it, so the computed
# dependencies do not name it.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "libcurl4")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_DEPENDS "libcurl4")

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${VELMOR_LIBRARY_PACKAGE})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# The shlibs file names the library's package for programs linked against it; only the library
# package holds a library with a soname. Its ldconfig call goes through a trigger, as Debian
# asks (CPack still adds its own ldconfig calls, which lintian only warns about).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/data/debian/triggers)
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION "client library for the Velmor music service
A C library of plain functions and records that speaks the Velmor service's
JSON-over-HTTPS API: browse, search, download addresses, collection edits,
play reports and the sign-in flows.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libcvelmormusic-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_ARCHITECTURE_IS_ALL OFF)
# The static library's own dependencies, which pkg-config --static names.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
  "${VELMOR_LIBRARY_PACKAGE} (= ${PROJECT_VERSION}), libcurl4-openssl-dev | libcurl-dev, libcjson-dev, libpugixml-dev")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "client library for the Velmor music service (development files)
The headers, the static library, the link name and the pkg-config file of
the Velmor service-client library.")

# Every package carries its copyright file and its change log where Debian looks for them.
set(VELMOR_CHANGELOG ${CMAKE_BINARY_DIR}/debian/changelog)
configure_file(${PROJECT_SOURCE_DIR}/data/debian/changelog.in ${VELMOR_CHANGELOG} @ONLY)
add_custom_command(OUTPUT ${VELMOR_CHANGELOG}.gz
  COMMAND gzip -9 -n -k -f ${VELMOR_CHANGELOG}
  DEPENDS ${VELMOR_CHANGELOG} VERBATIM)
add_custom_target(velmor_changelog ALL DEPENDS ${VELMOR_CHANGELOG}.gz)
foreach(component program library development)
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright ${VELMOR_CHANGELOG}.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

include(CPack)
