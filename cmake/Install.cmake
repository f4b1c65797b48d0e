# Installation and the Debian package (scripts/package.sh).
#
# The layout is a whole system's, below the install prefix ("/" unless given):
#   opt/strivel/bin/            the program folder: every program and module
#   var/lib/strivel/            the data folder (made by the package's scripts)
#   run/strivel/                the runtime folder (made by the service manager)
# with the logic's unit, the box's udev rule, the polkit rule of the service
# user and the operator program's desktop entry where the system looks for them.

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX "/" CACHE PATH "Install prefix" FORCE)
endif()
set(STRIVEL_INSTALL_BIN opt/strivel/bin)

# Every program, module and shared library that lands in the program folder is
# part of the product, except test and demo tooling: tests, benchmarks, fuzzers,
# tools, and whatever is built from a tests/ or tools/ folder (probes, fixtures).
function(_strivel_collect_targets dir out)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_sub ${_subdirs})
    _strivel_collect_targets(${_sub} _more)
    list(APPEND _targets ${_more})
  endforeach()
  set(${out} ${_targets} PARENT_SCOPE)
endfunction()

function(_strivel_is_product target out)
  set(${out} FALSE PARENT_SCOPE)
  get_target_property(_type ${target} TYPE)
  if(NOT _type MATCHES "^(EXECUTABLE|MODULE_LIBRARY|SHARED_LIBRARY)$")
    return()
  endif()
  get_target_property(_tooling ${target} STRIVEL_TEST_TOOLING)
  if(_tooling)
    return()
  endif()
  foreach(_property RUNTIME_OUTPUT_DIRECTORY LIBRARY_OUTPUT_DIRECTORY)
    get_target_property(_out ${target} ${_property})
    if(_out AND NOT _out STREQUAL STRIVEL_BIN)
      return()
    endif()
  endforeach()
  get_target_property(_dir ${target} SOURCE_DIR)
  get_target_property(_sources ${target} SOURCES)
  foreach(_src ${_sources})
    if(NOT IS_ABSOLUTE ${_src})
      set(_src ${_dir}/${_src})
    endif()
    file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_src})
    if(_rel MATCHES "(^|/)(tests|tools|bench|fuzz)/")
      return()
    endif()
  endforeach()
  set(${out} TRUE PARENT_SCOPE)
endfunction()

_strivel_collect_targets(${CMAKE_SOURCE_DIR} _all_targets)
set(STRIVEL_PRODUCT_TARGETS)
foreach(_target ${_all_targets})
  _strivel_is_product(${_target} _product)
  if(_product)
    list(APPEND STRIVEL_PRODUCT_TARGETS ${_target})
  endif()
endforeach()
install(TARGETS ${STRIVEL_PRODUCT_TARGETS}
  RUNTIME DESTINATION ${STRIVEL_INSTALL_BIN}
  LIBRARY DESTINATION ${STRIVEL_INSTALL_BIN} NAMELINK_SKIP)

# Shipped read-only data beside the programs that read it.
install(FILES Strivel/ConfigVZK/axisUnits.csv DESTINATION ${STRIVEL_INSTALL_BIN})
# The language tables' folder, which the operator program would make at its
# start and cannot in a read-only program folder.
install(DIRECTORY DESTINATION ${STRIVEL_INSTALL_BIN}/Lang)

install(FILES StrivelLogic/StrivelService/strivel-logic.service DESTINATION lib/systemd/system)
install(FILES packaging/60-strivel.rules DESTINATION lib/udev/rules.d)
install(FILES packaging/60-strivel.polkit.rules DESTINATION usr/share/polkit-1/rules.d RENAME 60-strivel.rules)
install(FILES packaging/strivel.desktop DESTINATION usr/share/applications)
install(FILES packaging/strivel.tmpfiles DESTINATION usr/lib/tmpfiles.d RENAME strivel.conf)

# The update key: root's, readable by all, writable by root alone, a
# configuration file of the package (an installation may put its own key there).
get_filename_component(_key_folder "${STRIVEL_UPDATE_KEY_FILE}" DIRECTORY)
get_filename_component(_key_name "${STRIVEL_UPDATE_KEY_FILE}" NAME)
string(REGEX REPLACE "^/+" "" _key_folder "${_key_folder}")
install(FILES "${STRIVEL_UPDATE_PUBLIC_KEY}" DESTINATION "${_key_folder}" RENAME "${_key_name}"
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(WRITE ${CMAKE_BINARY_DIR}/packaging/conffiles "${STRIVEL_UPDATE_KEY_FILE}\n")
# What Debian asks of every package: its copyright, its changelog (compressed,
# with no time stamp), a word on this installation, and lintian's overrides.
set(_changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
execute_process(COMMAND gzip -9nc INPUT_FILE ${CMAKE_SOURCE_DIR}/packaging/debian/changelog
                OUTPUT_FILE ${_changelog_gz} RESULT_VARIABLE _gzip)
if(NOT _gzip EQUAL 0)
  message(FATAL_ERROR "gzip of the package's changelog failed")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/packaging/debian/changelog)
install(FILES packaging/debian/copyright packaging/debian/README.Debian ${_changelog_gz}
  DESTINATION usr/share/doc/strivel)
install(FILES packaging/debian/lintian-overrides DESTINATION usr/share/lintian/overrides RENAME strivel)

# The Debian package: strivel_<version>_amd64.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME strivel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Crimp force monitor: logic service, modules and operator programs")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Samples the press's force sensor through the USB acquisition box, judges every\n"
  "stroke against a learnt reference, drives the machine outputs and logs every\n"
  "curve. The logic runs as the strivel-logic service.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A site that builds its own packages names itself here.
set(STRIVEL_PACKAGE_MAINTAINER "Strivel developers <developers@strivel.example>" CACHE STRING
  "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${STRIVEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_SOURCE_DIR}/packaging/debian/postinst
  ${CMAKE_SOURCE_DIR}/packaging/debian/prerm
  ${CMAKE_SOURCE_DIR}/packaging/debian/postrm
  ${CMAKE_BINARY_DIR}/packaging/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
