# Shared helpers for every target of the build.

function(dravik_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
endfunction()

# A library of the engine stand-in: standin/<Name>/Public is its include root (the engine's include
# names), standin/<Name>/Private its sources.
function(standin_module name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  set(dir ${PROJECT_SOURCE_DIR}/standin/${name})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/Private/*.cpp)
  if(srcs)
    add_library(standin_${name} STATIC ${srcs})
    target_include_directories(standin_${name} PUBLIC ${dir}/Public PRIVATE ${dir}/Private)
    target_link_libraries(standin_${name} PUBLIC ${ARG_DEPS})
    dravik_warnings(standin_${name})
  else()
    add_library(standin_${name} INTERFACE)
    target_include_directories(standin_${name} INTERFACE ${dir}/Public)
    target_link_libraries(standin_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# One of our engine modules under Source/, built against the stand-in exactly as the engine's build
# would see it: Public (and its subfolders), Private and the module's API macro.
function(engine_module name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  set(dir ${PROJECT_SOURCE_DIR}/Source/${name})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/Private/*.cpp)
  add_library(${name} STATIC ${srcs})
  string(TOUPPER "${name}_API" api)
  target_compile_definitions(${name} PUBLIC ${api}=)
  target_include_directories(${name} PUBLIC ${dir}/Public PRIVATE ${dir}/Private)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  dravik_warnings(${name})
endfunction()

# A GoogleTest program whose cases ctest lists one by one.
function(dravik_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;TEST_PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  dravik_warnings(${name})
  # The sanitizers' options come from the test presets' environment.
  if(ARG_TEST_PROPERTIES)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${ARG_TEST_PROPERTIES})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
