# The Windows halves of Source/ (the `#if PLATFORM_WINDOWS` branches) never build on Linux. The ctest entry
# windows_sources compiles every Source/ file that has one with MinGW-w64 and PLATFORM_WINDOWS set, against
# the stand-in's headers (scripts/check-windows-sources). It needs each module's include folders and
# defines: written here, one file per engine module, once the build is generated.
set(windows_flags_dir ${CMAKE_BINARY_DIR}/windows-sources)
get_property(engine_modules GLOBAL PROPERTY DRAVIK_ENGINE_MODULES)
foreach(module ${engine_modules})
  set(includes "$<TARGET_PROPERTY:${module},INCLUDE_DIRECTORIES>")
  set(defines "$<TARGET_PROPERTY:${module},COMPILE_DEFINITIONS>")
  # The host's own include folders (OpenSSL, Python, ...) hold Linux headers that MinGW must not see.
  set(includes "$<FILTER:${includes},EXCLUDE,^/usr/(local/)?include(/|$)>")
  file(GENERATE OUTPUT ${windows_flags_dir}/${module}.flags
    CONTENT "$<$<BOOL:${includes}>:-I$<JOIN:${includes},\n-I>\n>$<$<BOOL:${defines}>:-D$<JOIN:${defines},\n-D>\n>")
endforeach()
add_test(NAME windows_sources COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-windows-sources ${windows_flags_dir})
# It compiles several files at once.
set_tests_properties(windows_sources PROPERTIES PROCESSORS 2 TIMEOUT 600)
# The check itself: fails on a misspelt Win32 name and an unknown module, passes a sound Windows half.
add_test(NAME windows_sources_check_test COMMAND ${PROJECT_SOURCE_DIR}/tests/windows_sources/check_windows_sources_test.sh
  ${PROJECT_SOURCE_DIR}/scripts/check-windows-sources ${windows_flags_dir})
set_tests_properties(windows_sources_check_test PROPERTIES PROCESSORS 2 TIMEOUT 600)
