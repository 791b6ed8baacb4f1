# Which actions the tests run. The tool registry of every test process notes each action it runs in a file of
# that process in DRAVIK_ACTION_CALLS_DIR, which the test presets set to <build folder>/action-calls. Every ctest
# run starts by emptying that folder, and the entry action_coverage (tests/coverage) runs after every other
# entry of the run and fails for each registered action that no test ran.
#
# Run alone (ctest -R action_coverage), the entry finds the folder emptied and no other entry's notes, and
# fails saying so: it checks a run of the suite, not the build. Any other entry run alone works as usual
# (the coverage entry is not pulled in); its notes are dropped by the next ctest run.

set(DRAVIK_ACTION_CALLS_DIR ${CMAKE_BINARY_DIR}/action-calls)
file(WRITE ${CMAKE_BINARY_DIR}/CTestCustom.cmake
  "# Written by cmake/ActionCoverage.cmake: a ctest run starts without the action notes of an earlier one.\n"
  "set(CTEST_CUSTOM_PRE_TEST \"\\\"${CMAKE_COMMAND}\\\" -E rm -rf \\\"${DRAVIK_ACTION_CALLS_DIR}\\\"\")\n")

# The ctest entries added in DIR and in the folders below it.
function(dravik_tests_below dir out)
  get_property(found DIRECTORY ${dir} PROPERTY TESTS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    dravik_tests_below(${subdir} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The entry action_coverage running PROGRAM, after every entry added so far: call it once every folder with
# tests has been added. The Wine entries that GoogleTest lists only when ctest runs are not named, but
# wine_prefix_stop is, and as their fixture's cleanup it runs only after all of them.
function(dravik_action_coverage_entry program)
  dravik_tests_below(${PROJECT_SOURCE_DIR} others)
  add_test(NAME action_coverage COMMAND ${program})
  set_tests_properties(action_coverage PROPERTIES DEPENDS "${others}" TIMEOUT 1800)
endfunction()
