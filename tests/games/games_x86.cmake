# The four ports of the x64 build beside this one, as the launcher meets them (32-bit, with the
# launcher's own query, reader and settings writer). Included by tests/x86.
lanthorn_test(games_x86 ${CMAKE_CURRENT_LIST_DIR}/games_x86_test.cpp ${PROJECT_SOURCE_DIR}/tests/title/image_writer.cpp
  LIBS lanthorn_core
  ENV "GAMES_X64_BIN=${LANTHORN_X64_BIN};GAMES_TEST_WORK=${CMAKE_CURRENT_BINARY_DIR}/games_work")
target_include_directories(games_x86 PRIVATE ${PROJECT_SOURCE_DIR}/tests/title)
add_dependencies(games_x86 Lanthorn)  # copies SDL3.dll beside the programs
set_tests_properties(games_x86 PROPERTIES TIMEOUT 600)
