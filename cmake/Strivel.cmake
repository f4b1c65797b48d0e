# Helpers for the project's targets.

# strivel_module(<Name> SOURCES ... [LIBS ...]): a module loaded by name at run
# time, <program folder>/<Name>.so, exporting only its plain C factories.
function(strivel_module name)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${M_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name} PRIVATE ${M_LIBS})
  # Under the fuzz build the sanitizer runtimes come with the program, not the module.
  if(NOT STRIVEL_FUZZ)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# Test programs run, and are listed, in a network namespace of their own, so
# that the logic's fixed ports never meet a running logic or another
# checkout's tests (scripts/own-network.sh), wherever one can be made.
execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/own-network.sh --check RESULT_VARIABLE _own_network)
if(_own_network EQUAL 0)
  set(STRIVEL_TEST_LAUNCHER ${CMAKE_SOURCE_DIR}/scripts/own-network.sh)
else()
  set(STRIVEL_TEST_LAUNCHER "")
  message(NOTICE "No network namespace can be made here, so the tests run in this machine's: "
    "tests that take TCP 65259 and UDP 65258 fail while a logic runs on this machine")
endif()

# strivel_test_tooling(<target>...): programs that ctest starts (tests,
# benchmarks); they go through the launcher and are never installed.
function(strivel_test_tooling)
  set_target_properties(${ARGN} PROPERTIES STRIVEL_TEST_TOOLING ON)
  if(STRIVEL_TEST_LAUNCHER)
    set_target_properties(${ARGN} PROPERTIES CROSSCOMPILING_EMULATOR ${STRIVEL_TEST_LAUNCHER})
  endif()
endfunction()

# strivel_test(<name> SOURCES ... [LIBS ...] [PROPERTIES ...] [LAUNCHER <script>]):
# a GoogleTest program whose tests ctest runs one by one, in parallel; a
# LAUNCHER starts it in place of the default one.
function(strivel_test name)
  cmake_parse_arguments(T "" "LAUNCHER" "SOURCES;LIBS;PROPERTIES;DEPENDS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  strivel_test_tooling(${name})
  if(T_LAUNCHER)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${T_LAUNCHER})
  endif()
  # A case's name is its generated name (or its index), never its printed bytes.
  gtest_discover_tests(${name}
    NO_PRETTY_VALUES
    WORKING_DIRECTORY ${STRIVEL_BIN}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT 120 ${T_PROPERTIES})
endfunction()

# strivel_add_subdirs(): adds every child folder that has a CMakeLists.txt, so
# each deliverable owns its own build file.
macro(strivel_add_subdirs)
  file(GLOB _children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _children)
  foreach(_child ${_children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    endif()
  endforeach()
endmacro()

# strivel_tests_in(<folder> LIBS ... [DEPENDS ...] [PROPERTIES ...] [LAUNCHER ...]):
# one test program per <folder>/*_test.cpp, named <prefix>_<file>.
function(strivel_tests_in folder)
  cmake_parse_arguments(T "" "PREFIX;LAUNCHER" "LIBS;DEPENDS;PROPERTIES" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${folder}/*_test.cpp)
  foreach(_src ${_tests})
    get_filename_component(_name ${_src} NAME_WE)
    if(T_PREFIX)
      set(_name ${T_PREFIX}_${_name})
    endif()
    strivel_test(${_name} SOURCES ${_src} LIBS ${T_LIBS} DEPENDS ${T_DEPENDS} PROPERTIES ${T_PROPERTIES}
                 LAUNCHER ${T_LAUNCHER})
  endforeach()
endfunction()

# strivel_version_note(<target>): the binary carries the maker's company and the
# project's four-part version in its note section ".note.strivel".
function(strivel_version_note target)
  string(REPLACE "." ";" _parts "${PROJECT_VERSION}.0.0.0")
  list(GET _parts 0 _major)
  list(GET _parts 1 _minor)
  list(GET _parts 2 _build)
  list(GET _parts 3 _revision)
  set(_note ${CMAKE_CURRENT_BINARY_DIR}/${target}_VersionNote.cpp)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/VersionNote.cpp ${_note} COPYONLY)
  target_sources(${target} PRIVATE ${_note})
  set_source_files_properties(${_note} PROPERTIES COMPILE_DEFINITIONS
    "STRIVEL_VERSION_MAJOR=${_major};STRIVEL_VERSION_MINOR=${_minor};STRIVEL_VERSION_BUILD=${_build};STRIVEL_VERSION_REVISION=${_revision}")
endfunction()
