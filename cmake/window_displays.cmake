# The window tests' displays. A test that shows windows and reads the whole screen takes one of
# LANTHORN_WINDOW_DISPLAYS displays from CTest (RESOURCE_GROUPS "display:1"), and
# tools/window-test.sh starts it on an Xvfb display and Wine prefix of that slot's own, so such
# tests run side by side without seeing each other's windows. The resource file is used by every
# ctest run of this build.
set(LANTHORN_WINDOW_DISPLAYS 2 CACHE STRING "How many window tests may run at once, each on a display of its own")
set(_slots "")
foreach(_slot RANGE 1 ${LANTHORN_WINDOW_DISPLAYS})
  if(_slots)
    string(APPEND _slots ",")
  endif()
  string(APPEND _slots "{\"id\":\"${_slot}\",\"slots\":1}")
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/window_displays.json
  "{\"version\":{\"major\":1,\"minor\":0},\"local\":[{\"display\":[${_slots}]}]}\n")
set(CTEST_RESOURCE_SPEC_FILE ${CMAKE_BINARY_DIR}/window_displays.json)
set(LANTHORN_WINDOW_TEST bash ${CMAKE_SOURCE_DIR}/tools/window-test.sh)
