# Shared build rules: warnings, sanitizers, and one function per kind of target.

option(VELTRANO_WERROR "Treat the project's warnings as errors" OFF)
set(VELTRANO_WARNINGS -Wall -Wextra)
if(VELTRANO_WERROR)
  list(APPEND VELTRANO_WARNINGS -Werror)
endif()
# Every library also keeps shadowed names and silent sign changes out (the tests need not).
set(VELTRANO_STRICT_WARNINGS ${VELTRANO_WARNINGS} -Wshadow -Wsign-conversion)

# The test programs' own sources may compile at another optimisation level than the libraries
# they test (which keep the build type's): most of a test source's compile goes into
# instantiating and optimising the test framework's templates, which gains nothing from -O2, and
# under UndefinedBehaviorSanitizer -O1 doubles it. The presets set it; empty keeps the build
# type's level.
set(VELTRANO_TEST_OPTIMIZE "" CACHE STRING "Optimisation option of the test programs' sources, e.g. -O1")
set(VELTRANO_TEST_OPTIONS ${VELTRANO_WARNINGS} ${VELTRANO_TEST_OPTIMIZE})

# The gold linker links the test programs in less than half the time of the default one; it comes
# with binutils, so it is there wherever the compiler is.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=gold VELTRANO_HAVE_GOLD)
if(VELTRANO_HAVE_GOLD)
  add_link_options(-fuse-ld=gold)
endif()

if(VELTRANO_SANITIZE)
  list(JOIN VELTRANO_SANITIZE "," _sanitizers)
  add_compile_options(-fsanitize=${_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${_sanitizers})
endif()

# veltrano_library(NAME [QT] DEPENDS dep...)
# Builds every .cpp of the calling folder into target veltrano_<NAME> with
# VELTRANO_STRICT_WARNINGS; a library with QT precompiles the shared third-party headers. A folder
# that has no sources yet becomes an interface target, so that the layers above can already link
# it.
function(veltrano_library NAME)
  cmake_parse_arguments(ARG "QT" "" "DEPENDS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(_target veltrano_${NAME})
  if(_sources)
    add_library(${_target} STATIC ${_sources})
    target_include_directories(${_target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${_target} PUBLIC ${ARG_DEPENDS})
    target_compile_options(${_target} PRIVATE ${VELTRANO_STRICT_WARNINGS})
    if(ARG_QT)
      set_target_properties(${_target} PROPERTIES AUTOMOC ON)
      veltrano_precompile(${_target} QT)
    endif()
  else()
    add_library(${_target} INTERFACE)
    target_include_directories(${_target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${_target} INTERFACE ${ARG_DEPENDS})
  endif()
endfunction()

option(VELTRANO_ONLY_THREADING_TESTS
       "Build and register only the test programs labelled threading (the ThreadSanitizer build)" OFF)

# Compiler cache: used when installed, unless a launcher was chosen already. Its options travel
# with the launcher, so that a plain `cmake --build` gets them too: the precompiled headers need the
# pch_defines and time_macros sloppiness, and paths are taken relative to the source tree so that
# another clone of the repository shares the cache.
find_program(VELTRANO_CCACHE ccache)
if(VELTRANO_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(_ccache_launcher ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros
                       CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} ${VELTRANO_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${_ccache_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_ccache_launcher})
endif()

# Third-party headers that the Qt-based libraries and their tests include almost everywhere,
# precompiled once per target (libraries) or once per test folder (test programs). Only headers
# from outside the project: a missing include of the project's own headers still fails to build.
set(VELTRANO_STD_PCH <algorithm> <atomic> <cmath> <cstdint> <functional> <map> <memory> <mutex>
                     <string> <thread> <vector>)
set(VELTRANO_QT_PCH <QApplication> <QImage> <QPainter> <QString> <QWidget> <QtWidgets/QComboBox>
                    <QtWidgets/QLabel> <QtWidgets/QPushButton>)

# Precompiled headers are off by default: measured on the test programs (GCC 12), they save 4-15 %
# of a compile's user time but add 1.5-3.5 s of system time to map the 200 MB header, because the
# time goes into instantiating and optimising templates, not into parsing headers.
option(VELTRANO_PRECOMPILE_HEADERS "Precompile the shared third-party headers" OFF)

# veltrano_precompile(TARGET [QT])
# Gives TARGET the shared precompiled headers: the standard ones, and Qt's with QT.
function(veltrano_precompile TARGET)
  cmake_parse_arguments(ARG "QT" "" "" ${ARGN})
  if(NOT VELTRANO_PRECOMPILE_HEADERS)
    return()
  endif()
  set(_headers ${VELTRANO_STD_PCH})
  if(ARG_QT)
    list(APPEND _headers ${VELTRANO_QT_PCH})
  endif()
  target_precompile_headers(${TARGET} PRIVATE ${_headers})
endfunction()

# veltrano_tests(LIBS lib... [EXCLUDE file...])
# One test program per *Test.cpp of the calling folder (but the EXCLUDE names), linked with LIBS
# and the shared test helpers (tests/support), registered with ctest as one test that runs the
# whole program, so that a sanitizer's start-up is paid once per program; GoogleTest names each
# failing case in the test's output. A test file that holds the line "// ctest-labels: threading"
# tests code that runs on several threads: its program carries the ctest label "threading" and is
# the only kind built with VELTRANO_ONLY_THREADING_TESTS. A file that holds "// ctest-shards: N"
# is run as N ctest tests, each running every N-th case (GoogleTest's sharding), so that no single
# ctest test comes near the time-out. The programs of one folder share one precompiled header of
# the test framework (and of Qt when they use it).
function(veltrano_tests)
  cmake_parse_arguments(ARG "" "" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  foreach(_excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM _tests ${CMAKE_CURRENT_SOURCE_DIR}/${_excluded})
  endforeach()
  get_filename_component(_folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(_pch test_pch_${_folder})
  if(VELTRANO_PRECOMPILE_HEADERS)
    _veltrano_test_pch(${_pch} "${ARG_LIBS}")
  endif()
  foreach(_source IN LISTS _tests)
    get_filename_component(_name ${_source} NAME_WE)
    set(_target test_${_folder}_${_name})
    add_executable(${_target} ${_source})
    target_link_libraries(${_target} PRIVATE ${ARG_LIBS} veltrano_test_support GTest::gmock
                                             GTest::gtest_main Threads::Threads)
    target_compile_options(${_target} PRIVATE ${VELTRANO_TEST_OPTIONS})
    target_include_directories(${_target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    if(VELTRANO_PRECOMPILE_HEADERS)
      target_precompile_headers(${_target} REUSE_FROM ${_pch})
    endif()
    file(STRINGS ${_source} _marks REGEX "^// ctest-labels: threading")
    set(_label ${_folder})
    if(_marks)
      set(_label threading)
    elseif(VELTRANO_ONLY_THREADING_TESTS)
      # Still defined, so that a folder's CMakeLists can add to it, but neither built nor run.
      set_target_properties(${_target} PROPERTIES EXCLUDE_FROM_ALL ON)
      continue()
    endif()
    file(STRINGS ${_source} _shards REGEX "^// ctest-shards: [0-9]+")
    string(REGEX REPLACE "^// ctest-shards: " "" _shards "${_shards}")
    veltrano_add_gtest(${_folder}.${_name} ${_target} ${_label} "${_shards}")
  endforeach()
endfunction()

# veltrano_add_gtest(NAME TARGET LABEL SHARDS [program arguments...])
# Registers GoogleTest program TARGET as ctest test NAME, or as SHARDS tests NAME.1ofN ... when
# SHARDS is above 1, each running its share of the cases.
function(veltrano_add_gtest NAME TARGET LABEL SHARDS)
  set(_environment "QT_QPA_PLATFORM=offscreen")
  if(NOT SHARDS OR SHARDS LESS 2)
    add_test(NAME ${NAME} COMMAND ${TARGET} ${ARGN})
    set_tests_properties(${NAME} PROPERTIES LABELS ${LABEL} ENVIRONMENT "${_environment}")
    return()
  endif()
  math(EXPR _last "${SHARDS} - 1")
  foreach(_index RANGE ${_last})
    math(EXPR _number "${_index} + 1")
    set(_name ${NAME}.${_number}of${SHARDS})
    add_test(NAME ${_name} COMMAND ${TARGET} ${ARGN})
    set_tests_properties(${_name} PROPERTIES LABELS ${LABEL} ENVIRONMENT
      "${_environment};GTEST_TOTAL_SHARDS=${SHARDS};GTEST_SHARD_INDEX=${_index}")
  endforeach()
endfunction()

# The precompiled header that a test folder's programs reuse: made by an object library with the
# programs' own compile options and libraries, since a precompiled header only serves compiles
# with the same options.
function(_veltrano_test_pch NAME LIBS)
  set(_anchor ${CMAKE_CURRENT_BINARY_DIR}/${NAME}.cpp)
  if(NOT EXISTS ${_anchor})
    file(WRITE ${_anchor} "// Compiles the folder's precompiled header; no code of its own.\n")
  endif()
  # Built only for the programs that reuse it (the ThreadSanitizer build leaves many out).
  add_library(${NAME} OBJECT EXCLUDE_FROM_ALL ${_anchor})
  target_link_libraries(${NAME} PRIVATE ${LIBS} veltrano_test_support GTest::gmock GTest::gtest
                                        Threads::Threads)
  target_compile_options(${NAME} PRIVATE ${VELTRANO_TEST_OPTIONS})
  set(_qt OFF)
  foreach(_lib IN LISTS LIBS)
    if(_lib MATCHES "^Qt6::" OR _lib MATCHES "veltrano_(display|waterfall|app|widgets|devicelist)$")
      set(_qt ON)
    endif()
  endforeach()
  set(_headers <gmock/gmock.h> <gtest/gtest.h> ${VELTRANO_STD_PCH})
  if(_qt)
    list(APPEND _headers ${VELTRANO_QT_PCH})
  endif()
  target_precompile_headers(${NAME} PRIVATE ${_headers})
endfunction()
