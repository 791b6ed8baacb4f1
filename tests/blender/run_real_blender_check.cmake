# Runs one of the bridge's checks inside Debian's real Blender, headless:
#   cmake -DBLENDER=<blender> -DSCRIPT=<check.py> -P run_real_blender_check.cmake
# The check is always registered: without Blender it fails and says what to install, instead of vanishing.
if(NOT BLENDER OR NOT EXISTS "${BLENDER}")
  message(FATAL_ERROR "Blender is not installed (no program at '${BLENDER}'): these checks run the bridge inside "
                      "Debian's Blender; scripts/install-deps installs the blender package")
endif()
execute_process(COMMAND "${BLENDER}" -b --factory-startup --python-exit-code 1 --python "${SCRIPT}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${SCRIPT} failed inside ${BLENDER} (exit ${result})")
endif()
