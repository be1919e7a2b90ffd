# velmor_settings: what every target of this tree builds with. Each target links it PRIVATE;
# the check at the end of the top-level CMakeLists.txt fails the configure step for one that
# does not.
#   - the warnings, as errors when VELMOR_WERROR is on (CI turns it on);
#   - Qt strings only from explicit conversions (QT_NO_CAST_FROM_ASCII), and every connect to a
#     function with a context object that ends the connection with it
#     (QT_NO_CONTEXTLESS_CONNECT, which Qt before 6.7 ignores). Both only change what Qt's
#     headers declare, so they are harmless in the targets that include none.
option(VELMOR_WERROR "Treat compiler warnings as errors" OFF)

add_library(velmor_settings INTERFACE)
target_compile_options(velmor_settings INTERFACE
  -Wall -Wextra -Wshadow
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Woverloaded-virtual>
  $<$<BOOL:${VELMOR_WERROR}>:-Werror>)
target_compile_definitions(velmor_settings INTERFACE QT_NO_CAST_FROM_ASCII QT_NO_CONTEXTLESS_CONNECT)
# A program needs only the libraries it calls: clang does not drop the others by default, as
# Debian's gcc does, and a start would map libraries (Qt Network and its Kerberos) it never uses.
target_link_options(velmor_settings INTERFACE -Wl,--as-needed)

# velmor_check_settings(): every target this project builds links velmor_settings.
function(velmor_check_settings)
  set(missing)
  set(directories ${PROJECT_SOURCE_DIR})
  while(directories)
    list(POP_FRONT directories directory)
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    list(APPEND directories ${subdirectories})
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      # Qt's resource compiler output (qt_add_resources) is generated code, not ours.
      get_target_property(qt_resource ${target} _qt_resource_name)
      if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY" OR qt_resource)
        continue()
      endif()
      get_target_property(links ${target} LINK_LIBRARIES)
      if(NOT "velmor_settings" IN_LIST links)
        list(APPEND missing ${target})
      endif()
    endforeach()
  endwhile()
  if(missing)
    message(FATAL_ERROR "targets that do not link velmor_settings: ${missing}")
  endif()
endfunction()
