# The runner of the real-Blender checks pointed at a Blender that is not there must fail and name the cause.
execute_process(COMMAND "${CMAKE_COMMAND}" -DBLENDER=${MISSING} -DSCRIPT=unused.py -P "${RUNNER}"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed without Blender")
endif()
# CMake wraps long messages: compare with every run of blanks and line ends as one blank.
string(REGEX REPLACE "[ \n]+" " " said "${out}${err}")
if(NOT said MATCHES "Blender is not installed \\(no program at '${MISSING}'\\).*scripts/install-deps installs the blender package")
  message(FATAL_ERROR "the failure does not name the cause:\n${out}${err}")
endif()
