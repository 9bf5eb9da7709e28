# Shared build rules: warnings, sanitizers, and one function per kind of target.

option(VELTRANO_WERROR "Treat the project's warnings as errors" OFF)
set(VELTRANO_WARNINGS -Wall -Wextra)
if(VELTRANO_WERROR)
  list(APPEND VELTRANO_WARNINGS -Werror)
endif()
# The platform and signal libraries also keep shadowed names and silent sign changes out.
set(VELTRANO_STRICT_WARNINGS ${VELTRANO_WARNINGS} -Wshadow -Wsign-conversion)

if(VELTRANO_SANITIZE)
  list(JOIN VELTRANO_SANITIZE "," _sanitizers)
  add_compile_options(-fsanitize=${_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${_sanitizers})
endif()

# veltrano_library(NAME [QT] [STRICT] DEPENDS dep...)
# Builds every .cpp of the calling folder into target veltrano_<NAME>; STRICT compiles it with
# VELTRANO_STRICT_WARNINGS. A folder that has no sources
# yet becomes an interface target, so that the layers above can already link it.
function(veltrano_library NAME)
  cmake_parse_arguments(ARG "QT;STRICT" "" "DEPENDS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(_target veltrano_${NAME})
  if(_sources)
    add_library(${_target} STATIC ${_sources})
    target_include_directories(${_target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${_target} PUBLIC ${ARG_DEPENDS})
    if(ARG_STRICT)
      target_compile_options(${_target} PRIVATE ${VELTRANO_STRICT_WARNINGS})
    else()
      target_compile_options(${_target} PRIVATE ${VELTRANO_WARNINGS})
    endif()
    if(ARG_QT)
      set_target_properties(${_target} PROPERTIES AUTOMOC ON)
    endif()
  else()
    add_library(${_target} INTERFACE)
    target_include_directories(${_target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${_target} INTERFACE ${ARG_DEPENDS})
  endif()
endfunction()

# veltrano_tests(LIBS lib... [EXTRA_SOURCES source...] [EXCLUDE file...])
# One test program per *Test.cpp of the calling folder (but the EXCLUDE names), registered with
# ctest. A test file that
# holds the line "// ctest-labels: threading" tests code that runs on several threads; its tests
# carry the ctest label "threading" and run in the ThreadSanitizer build too.
function(veltrano_tests)
  cmake_parse_arguments(ARG "" "" "LIBS;EXTRA_SOURCES;EXCLUDE" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  foreach(_excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM _tests ${CMAKE_CURRENT_SOURCE_DIR}/${_excluded})
  endforeach()
  get_filename_component(_folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  foreach(_source IN LISTS _tests)
    get_filename_component(_name ${_source} NAME_WE)
    set(_target test_${_folder}_${_name})
    add_executable(${_target} ${_source} ${ARG_EXTRA_SOURCES})
    target_link_libraries(${_target} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
    target_compile_options(${_target} PRIVATE ${VELTRANO_WARNINGS})
    target_include_directories(${_target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    # One label per test: gtest_discover_tests flattens its PROPERTIES, so a second label would
    # be read as a property name. Tests are selected by folder through their name prefix.
    file(STRINGS ${_source} _marks REGEX "^// ctest-labels: threading")
    set(_label ${_folder})
    if(_marks)
      set(_label threading)
    endif()
    gtest_discover_tests(${_target}
      DISCOVERY_MODE PRE_TEST
      TEST_PREFIX "${_folder}."
      PROPERTIES LABELS ${_label} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endforeach()
endfunction()
