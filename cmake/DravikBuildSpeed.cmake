# Build speed, applied to every target once the whole project is configured, so targets added anywhere
# get it without asking:
# - precompiled headers: one per kind of target, built once by a small donor target and reused
#   (REUSE_FROM) by every target of that kind. The kind follows from what a target links:
#     engine_core  the stand-in's Core alone
#     engine       Core, CoreUObject and Json (the engine modules, most of the stand-in, their tests)
#     proxy        nlohmann json without the stand-in (the proxy, its tests, its fakes)
#   with "_test" added when it links GoogleTest (its headers join the precompiled ones). The headers
#   in a precompiled header are only those its kind can include anyway.
# - unity builds in batches for every target, as the engine builds modules: the sanitizers make the
#   templates each source instantiates (GoogleTest, nlohmann json, the containers) the bulk of a compile,
#   and a batch instantiates them once. Helpers that several sources need belong in a shared header; a
#   file-local helper must not share its name with another file's. A source that cannot follow that
#   goes in DRAVIK_UNITY_EXCLUDE (below) or gets SKIP_UNITY_BUILD_INCLUSION. Files that register an enum
#   stay out by themselves: the registration specialises StaticEnum<>, which must not follow a use of it
#   in the same batch (the engine declares it in the generated header). The sanitizer and fuzz presets
#   both build with clang and these batches, so a source that misses an include in a batch breaks CI
#   rather than only the next fuzzing run.
option(DRAVIK_PCH "Precompiled headers shared between targets (GCC builds)" ON)
option(DRAVIK_UNITY "Unity builds: a few sources per compiler run" ON)
set(DRAVIK_UNITY_BATCH_SIZE 16 CACHE STRING "Sources per unity compiler run")

# Sources (relative to the project folder) kept out of unity batches: their file-local helpers share a
# name with another file's, or (containers_map_tests, listener_read_hook) they declare something before the headers.
set(DRAVIK_UNITY_EXCLUDE
  standin/CoreUObject/Private/Field.cpp
  standin/tests/containers_map_tests.cpp
  standin/Projects/Private/ProjectManager.cpp
  proxy/src/seams/crash_tools.cpp
  tests/blender/listener_read_hook.cpp
)

# Sources (relative to the project folder) compiled without the precompiled header, which would come
# before their first line: they declare something that the shared headers must see (or, listener_read_hook,
# undo a definition before the C library's headers are read).
set(DRAVIK_PCH_EXCLUDE
  standin/tests/containers_map_tests.cpp
  tests/blender/listener_read_hook.cpp
)

set(dravik_pch_engine_core_headers
  <CoreMinimal.h> <HAL/PlatformProcess.h> <HAL/FileManager.h> <Misc/Paths.h> <Misc/FileHelper.h>
  <Modules/ModuleManager.h>)
set(dravik_pch_engine_headers ${dravik_pch_engine_core_headers}
  <UObject/Object.h> <UObject/Class.h> <UObject/UnrealType.h> <UObject/UObjectGlobals.h>
  <Dom/JsonObject.h> <Dom/JsonValue.h> <Serialization/JsonSerializer.h>)
set(dravik_pch_proxy_headers
  <nlohmann/json.hpp> <string> <string_view> <vector> <optional> <filesystem> <chrono> <mutex> <thread>
  <functional> <algorithm> <fstream>)
set(dravik_pch_test_headers <gtest/gtest.h> <gmock/gmock.h>)

# Every target name a link item refers to, generator expressions such as $<LINK_LIBRARY:...> unwrapped.
function(_dravik_link_targets items out)
  set(found "")
  foreach(item ${items})
    string(REGEX REPLACE "\\$<[A-Z_]+:" "" item "${item}")
    string(REPLACE ">" "" item "${item}")
    string(REPLACE "," ";" parts "${item}")
    foreach(part ${parts})
      if(TARGET ${part})
        list(APPEND found ${part})
      endif()
    endforeach()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The target and everything it links, directly or through other targets.
function(_dravik_link_closure target out)
  set(seen "")
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(type ${current} TYPE)
    set(items "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND items ${direct})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND items ${interface})
    endif()
    _dravik_link_targets("${items}" linked)
    list(APPEND pending ${linked})
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(_dravik_pch_kind target out)
  _dravik_link_closure(${target} closure)
  set(kind "")
  if(standin_Core IN_LIST closure)
    set(kind engine_core)
    if(standin_CoreUObject IN_LIST closure AND standin_Json IN_LIST closure)
      set(kind engine)
    endif()
  elseif(nlohmann_json::nlohmann_json IN_LIST closure)
    set(kind proxy)
  endif()
  if(kind AND GTest::gtest IN_LIST closure AND GTest::gmock IN_LIST closure)
    string(APPEND kind _test)
  endif()
  set(${out} ${kind} PARENT_SCOPE)
endfunction()

# The donor of one kind: an object library of one empty source that builds the header, with the
# include folders and definitions of what that kind links.
function(_dravik_pch_donor kind out)
  set(donor dravik_pch_${kind})
  if(NOT TARGET ${donor})
    string(REGEX REPLACE "_test$" "" base ${kind})
    set(headers ${dravik_pch_${base}_headers})
    set(links "")
    if(base STREQUAL "engine_core")
      set(links standin_Core)
    elseif(base STREQUAL "engine")
      set(links standin_Core standin_CoreUObject standin_Json)
    elseif(base STREQUAL "proxy")
      set(links nlohmann_json::nlohmann_json)
    endif()
    if(kind MATCHES "_test$")
      list(APPEND headers ${dravik_pch_test_headers})
      list(APPEND links GTest::gtest GTest::gmock)
    endif()
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/dravik_pch/empty.cpp CONTENT "// Only builds the precompiled header.\n")
    add_library(${donor} OBJECT ${CMAKE_BINARY_DIR}/dravik_pch/empty.cpp)
    # Include folders and definitions only: linking a stand-in library would make it depend on the
    # donor that it reuses the header of.
    foreach(link ${links})
      target_include_directories(${donor} PRIVATE $<TARGET_PROPERTY:${link},INTERFACE_INCLUDE_DIRECTORIES>)
      target_compile_definitions(${donor} PRIVATE $<TARGET_PROPERTY:${link},INTERFACE_COMPILE_DEFINITIONS>)
      target_compile_options(${donor} PRIVATE $<TARGET_PROPERTY:${link},INTERFACE_COMPILE_OPTIONS>)
    endforeach()
    target_link_libraries(${donor} PRIVATE Threads::Threads)
    target_precompile_headers(${donor} PRIVATE ${headers})
    dravik_warnings(${donor})
    set_target_properties(${donor} PROPERTIES UNITY_BUILD OFF)
  endif()
  set(${out} ${donor} PARENT_SCOPE)
endfunction()

function(_dravik_all_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    _dravik_all_targets(${subdir} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(_dravik_apply_build_speed)
  foreach(file ${DRAVIK_UNITY_EXCLUDE})
    list(APPEND unity_excluded ${PROJECT_SOURCE_DIR}/${file})
  endforeach()
  foreach(file ${DRAVIK_PCH_EXCLUDE})
    list(APPEND pch_excluded ${PROJECT_SOURCE_DIR}/${file})
  endforeach()
  _dravik_all_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY)$" OR target MATCHES "^dravik_pch_")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    if(NOT sources)
      continue()
    endif()
    set(unity OFF)
    if(DRAVIK_UNITY)
      set(unity ON)
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
        UNITY_BUILD_BATCH_SIZE ${DRAVIK_UNITY_BATCH_SIZE})
    endif()
    set(kind "")
    if(DRAVIK_PCH)
      _dravik_pch_kind(${target} kind)
    endif()
    if(kind)
      _dravik_pch_donor(${kind} donor)
      target_precompile_headers(${target} REUSE_FROM ${donor})
    endif()
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source ${sources})
      get_filename_component(source ${source} ABSOLUTE BASE_DIR ${source_dir})
      if(unity)
        file(STRINGS ${source} registers_enum REGEX "^STANDIN_BEGIN_ENUM\\(" LIMIT_COUNT 1)
        if(source IN_LIST unity_excluded OR registers_enum)
          set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endif()
      if(kind AND source IN_LIST pch_excluded)
        set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
  endforeach()
endfunction()

# A header reused across targets relies on GCC accepting extra definitions that the header does not use;
# clang refuses those, so its builds (fuzzing) go without.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(DRAVIK_PCH OFF)
endif()
# ccache caches compiles that use a precompiled header only with these settings (CMake adds
# -Winvalid-pch, so a header that does not fit the flags is reported rather than silently skipped).
if(DRAVIK_PCH)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fpch-preprocess>)
  if(CCACHE_PROGRAM)
    set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CCACHE_PROGRAM})
  endif()
endif()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _dravik_apply_build_speed)
