# The platform-free half of the games' button prompts built for Linux, tested under the
# sanitizers.
set(cdir ${NATIVE_DIR})
lanthorn_native_test(games_prompts_test ${cdir}/tests/prompts_test.cpp ${cdir}/prompts_logic.cpp)
target_include_directories(games_prompts_test PRIVATE ${PROJECT_SOURCE_DIR}/games ${PROJECT_SOURCE_DIR}/port)
set_tests_properties(games_prompts_test PROPERTIES ENVIRONMENT "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")

lanthorn_native_test(games_frame_clock_test ${cdir}/tests/frame_clock_test.cpp ${cdir}/frame_clock.cpp)
target_include_directories(games_frame_clock_test PRIVATE ${PROJECT_SOURCE_DIR}/games)
set_tests_properties(games_frame_clock_test PROPERTIES ENVIRONMENT "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")

lanthorn_native_test(games_lang_lines_test ${cdir}/tests/lang_lines_test.cpp ${cdir}/lang_lines.cpp
  ${cdir}/cheat_list.cpp)
target_include_directories(games_lang_lines_test PRIVATE ${PROJECT_SOURCE_DIR}/games)
set_tests_properties(games_lang_lines_test PROPERTIES ENVIRONMENT "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")

# The wide frame's HUD groups, the projection's widening and the sharp-text filters, against
# references written in the tests.
lanthorn_native_test(games_wide_test ${cdir}/tests/hud_groups_test.cpp ${cdir}/tests/projection_test.cpp
  ${cdir}/hud_groups.cpp ${cdir}/projection.cpp)
target_include_directories(games_wide_test PRIVATE ${PROJECT_SOURCE_DIR}/games)
set_tests_properties(games_wide_test PROPERTIES ENVIRONMENT "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")

lanthorn_native_test(games_sharp_test ${cdir}/tests/sharp_test.cpp ${cdir}/sharp.cpp)
target_include_directories(games_sharp_test PRIVATE ${PROJECT_SOURCE_DIR}/games)
set_tests_properties(games_sharp_test PROPERTIES ENVIRONMENT "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
