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
  set_property(GLOBAL APPEND PROPERTY DRAVIK_ENGINE_MODULES ${name})
endfunction()

# ctest entries that run a GoogleTest program: one process for many cases, so the sanitizers' start-up
# and LeakSanitizer's scan at exit happen once per entry rather than once per case. SHARDS splits the
# cases over that many entries with GoogleTest's own sharding, for a program that would otherwise hold
# up a parallel run. GoogleTest names each failed case in its output (the "[  FAILED  ]" lines), which
# ctest shows for a failed entry and scripts/test repeats at the end.
#   dravik_gtest_run(<entry name> <program> [SHARDS n] [ARGS ...] [PROPERTIES ...])
function(dravik_gtest_run entry program)
  cmake_parse_arguments(ARG "" "SHARDS" "ARGS;PROPERTIES" ${ARGN})
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(index RANGE ${last})
    set(test ${entry})
    set(shard_env "")
    if(ARG_SHARDS GREATER 1)
      math(EXPR shown "${index} + 1")
      set(test "${entry}.${shown}of${ARG_SHARDS}")
      set(shard_env "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}")
    endif()
    add_test(NAME ${test} COMMAND ${program} ${ARG_ARGS})
    # A whole program takes longer than the one-case default of the test presets.
    set_tests_properties(${test} PROPERTIES TIMEOUT 1800)
    if(shard_env)
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT ${shard_env})
    endif()
    if(ARG_PROPERTIES)
      set_tests_properties(${test} PROPERTIES ${ARG_PROPERTIES})
    endif()
  endforeach()
endfunction()

# A GoogleTest program and its ctest entries (see dravik_gtest_run).
function(dravik_gtest name)
  cmake_parse_arguments(ARG "" "SHARDS" "SOURCES;DEPS;TEST_PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  dravik_warnings(${name})
  # The sanitizers' options come from the test presets' environment.
  dravik_gtest_run(${name} ${name} SHARDS ${ARG_SHARDS} PROPERTIES ${ARG_TEST_PROPERTIES})
endfunction()
