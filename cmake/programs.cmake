# Common settings of the Windows programs and helpers to declare them.

configure_file(${CMAKE_SOURCE_DIR}/cmake/version.h.in ${CMAKE_BINARY_DIR}/generated/project_version.h @ONLY)
add_library(project_version INTERFACE)
target_include_directories(project_version INTERFACE ${CMAKE_BINARY_DIR}/generated)

if(WIN32)
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0A00 WINVER=0x0A00)
  # The C and C++ runtimes and winpthread are linked in, so a program needs nothing installed.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()
add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

# Every program and DLL lands in one folder per build, as they are shipped.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# lanthorn_gui_program(name sources...): a Windows GUI program with a wWinMain entry.
function(lanthorn_gui_program name)
  add_executable(${name} WIN32 ${ARGN})
  target_link_options(${name} PRIVATE -municode)
  target_link_libraries(${name} PRIVATE project_version)
endfunction()

# lanthorn_test(name sources... [WHOLE] [LIBS libs...]): a GoogleTest program run under Wine by
# CTest. WHOLE: it passes only when it reaches GoogleTest's closing lines (tools/gtest-run.sh), so
# that a program that stops early with exit code 0 fails.
function(lanthorn_test name)
  cmake_parse_arguments(T "WHOLE" "" "LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} dep_gtest_main)
  if(T_WHOLE)
    add_test(NAME ${name} COMMAND bash ${PROJECT_SOURCE_DIR}/tools/gtest-run.sh $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENV}" TIMEOUT 300)
endfunction()
