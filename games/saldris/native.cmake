# The third game's companion figures built for Linux: the archive reader and the skeleton
# mapping tested under the sanitizers, and a fuzz target over archives.
set(sdir ${NATIVE_DIR})
lanthorn_native_test(saldris_figures_test ${sdir}/tests/figures_test.cpp ${sdir}/saldris_figures.cpp)
target_include_directories(saldris_figures_test PRIVATE ${PROJECT_SOURCE_DIR}/games)
set_tests_properties(saldris_figures_test PROPERTIES ENVIRONMENT "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
lanthorn_fuzzer(fuzz_saldris_archive ${sdir}/tests/fuzz_archive.cpp ${sdir}/saldris_figures.cpp)
target_include_directories(fuzz_saldris_archive PRIVATE ${PROJECT_SOURCE_DIR}/games)
set_tests_properties(fuzz_saldris_archive PROPERTIES ENVIRONMENT "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
