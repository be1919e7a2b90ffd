# Installs the configured build tree into a fresh prefix and checks what a desktop and a
# developer find there: the program and its two engine modules where the program looks for
# them, the library with its headers and pkg-config file (a C program builds against them), the
# menu entry (which desktop-file-validate accepts), the icon in the hicolor theme, the manual
# page and the AppStream file (which appstreamcli accepts without a warning, naming this
# version as its newest release).
# And what it must not find: the demo's tour, or a program that links Qt Test.
#
# cmake -DBUILD_DIR=... -DPREFIX=... -DLIBDIR=... -DINSTALL_PREFIX=... -DC_COMPILER=... -DVERSION=...
#   -P install_check.cmake
cmake_policy(SET CMP0057 NEW) # if(... IN_LIST ...)
foreach(var BUILD_DIR PREFIX LIBDIR INSTALL_PREFIX C_COMPILER VERSION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${output}")
endif()

set(failures)
macro(expect_file relative)
  if(NOT EXISTS "${PREFIX}/${relative}")
    list(APPEND failures "missing: ${relative}")
  endif()
endmacro()

set(modules "${LIBDIR}/velmor/libvelmor_mpv.so" "${LIBDIR}/velmor/libvelmor_webengine.so")
set(headers cVelmorMusic.h cVelmorSettings.h cVelmorTransfer.h cVelmorOAuth.h cVelmorExport.h structures.h
  oauth.h uuid4.h)
expect_file(bin/velmor)
foreach(module ${modules})
  expect_file(${module})
endforeach()
expect_file(${LIBDIR}/libcvelmormusic.a)
expect_file(${LIBDIR}/libcvelmormusic.so)
expect_file(${LIBDIR}/pkgconfig/cvelmormusic.pc)
foreach(header ${headers})
  expect_file(include/cVelmorMusic/${header})
endforeach()
expect_file(share/applications/velmor.desktop)
expect_file(share/icons/hicolor/scalable/apps/velmor.svg)
expect_file(share/man/man1/velmor.1.gz)
set(metainfo share/metainfo/example.velmor.velmor.metainfo.xml)
expect_file(${metainfo})
# The demo's tour is a development tool that links Qt Test: built, never installed.
if(EXISTS "${PREFIX}/bin/velmor-tour")
  list(APPEND failures "velmor-tour is installed; it is the demo's tool, not part of the program")
endif()
# Nor does the program itself link Qt Test.
if(EXISTS "${PREFIX}/bin/velmor")
  execute_process(COMMAND readelf -d "${PREFIX}/bin/velmor" OUTPUT_VARIABLE dynamic ERROR_QUIET)
  if(dynamic MATCHES "libQt6Test")
    list(APPEND failures "velmor links Qt Test")
  endif()
endif()

# The program looks for its modules at the configured prefix; they must be installed at that
# place relative to the prefix, or an installed program plays nothing and shows no sign-in page.
if(EXISTS "${PREFIX}/bin/velmor")
  # Qt keeps the paths as UTF-16 literals.
  file(STRINGS "${PREFIX}/bin/velmor" compiled ENCODING UTF-16LE REGEX "/libvelmor_(mpv|webengine)\\.so$")
  foreach(module ${modules})
    if(NOT "${INSTALL_PREFIX}/${module}" IN_LIST compiled)
      list(APPEND failures "velmor does not look for ${INSTALL_PREFIX}/${module} (it looks for: ${compiled})")
    endif()
  endforeach()
endif()

if(EXISTS "${PREFIX}/share/applications/velmor.desktop")
  execute_process(COMMAND desktop-file-validate "${PREFIX}/share/applications/velmor.desktop"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0 OR NOT output STREQUAL "")
    list(APPEND failures "desktop-file-validate (${result}): ${output}")
  endif()
endif()

if(EXISTS "${PREFIX}/${metainfo}")
  # --no-net: the validator would otherwise try to reach the addresses in the file.
  execute_process(COMMAND appstreamcli validate --no-net --pedantic "${PREFIX}/${metainfo}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0 OR output MATCHES "(^|\n)[EW]: ")
    list(APPEND failures "appstreamcli validate (${result}): ${output}")
  endif()
  file(READ "${PREFIX}/${metainfo}" text)
  string(REGEX MATCH "<release version=\"([^\"]*)\"" newest "${text}")
  if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
    list(APPEND failures "the AppStream file's newest release is '${CMAKE_MATCH_1}', not ${VERSION}")
  endif()
endif()

# A C program builds and links against the installed headers and library through pkg-config.
set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${LIBDIR}/pkgconfig")
execute_process(COMMAND pkg-config --cflags --libs cvelmormusic
  RESULT_VARIABLE result OUTPUT_VARIABLE flags ERROR_VARIABLE error OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0)
  list(APPEND failures "pkg-config cvelmormusic: ${error}")
else()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  file(WRITE "${PREFIX}/check.c"
    "#include <cVelmorMusic.h>\n#include <cVelmorOAuth.h>\n#include <cVelmorSettings.h>\n"
    "int main(void) { return c_velmor_get_setting(C_VELMOR_API_BASE)[0] == 'h' ? 0 : 1; }\n")
  execute_process(COMMAND ${C_COMPILER} -std=c11 -Wall -Werror "${PREFIX}/check.c" -o "${PREFIX}/check" ${flags}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    list(APPEND failures "a C program does not build against the installed library: ${output}")
  endif()
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "the install into ${PREFIX} is incomplete:\n  ${text}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
message(STATUS "install into a temporary prefix: complete")
