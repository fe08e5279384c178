# The platform-free half of the games' button prompts built for Linux, tested under the
# sanitizers.
set(cdir ${NATIVE_DIR})
lanthorn_native_test(games_prompts_test ${cdir}/tests/prompts_test.cpp ${cdir}/prompts_logic.cpp)
target_include_directories(games_prompts_test PRIVATE ${PROJECT_SOURCE_DIR}/games ${PROJECT_SOURCE_DIR}/port)
set_tests_properties(games_prompts_test PROPERTIES ENVIRONMENT "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
