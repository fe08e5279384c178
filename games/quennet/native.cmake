# The fourth game's scene-file code built for Linux: its tests under the sanitizers, a fuzz
# target over mutated scene files and records, and the benchmark.
set(qdir ${NATIVE_DIR})
set(SCX_SOURCES ${qdir}/scx_container.cpp ${qdir}/scx_pack.cpp ${qdir}/scx_records.cpp)
add_library(quennet_scx STATIC ${SCX_SOURCES})
target_include_directories(quennet_scx PUBLIC ${PROJECT_SOURCE_DIR}/games)

lanthorn_native_test(quennet_scx_test ${qdir}/tests/scx_pack_test.cpp ${qdir}/tests/scx_container_test.cpp
  ${qdir}/tests/scx_records_test.cpp LIBS quennet_scx)
set_tests_properties(quennet_scx_test PROPERTIES ENVIRONMENT "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")

# Seeds written at build time by the tests' own writer: scene files, a texture pack, a mesh, a
# skeleton and packed streams.
lanthorn_fuzz_seeds(scx ${qdir}/tests/scx_fuzz_seeds.cpp)
target_link_libraries(scx_fuzz_seeds PRIVATE quennet_scx)
target_include_directories(scx_fuzz_seeds PRIVATE ${qdir}/tests)
# The packer's match search compares data with data, position after position: hooks on those
# comparisons guide nothing and took most of each run, so its object keeps the edge counters and
# leaves the comparison hooks out.
add_library(fuzz_scx_pack OBJECT ${qdir}/scx_pack.cpp)
target_include_directories(fuzz_scx_pack PRIVATE ${PROJECT_SOURCE_DIR}/games)
target_compile_options(fuzz_scx_pack PRIVATE -fsanitize=fuzzer-no-link -fno-sanitize-coverage=trace-cmp)
lanthorn_fuzzer(fuzz_scx ${qdir}/tests/fuzz_scx.cpp ${qdir}/scx_container.cpp ${qdir}/scx_records.cpp
  $<TARGET_OBJECTS:fuzz_scx_pack> CORPUS ${scx_seeds})
target_include_directories(fuzz_scx PRIVATE ${PROJECT_SOURCE_DIR}/games)
set_tests_properties(fuzz_scx PROPERTIES ENVIRONMENT "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")

# Figures, built but not run by the suite (build it without the sanitizers to measure):
#   build/native/bin/scx_bench
add_executable(scx_bench ${qdir}/tests/scx_bench.cpp)
target_link_libraries(scx_bench PRIVATE quennet_scx)
target_include_directories(scx_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)

# QuennetFix.ini's reader and Lanthorn.ini's game lines: tests and a fuzzer.
add_library(quennet_ini STATIC ${qdir}/quennet_ini.cpp)
target_include_directories(quennet_ini PUBLIC ${PROJECT_SOURCE_DIR}/games ${PROJECT_SOURCE_DIR}/port)
lanthorn_native_test(quennet_ini_test ${qdir}/tests/quennet_ini_test.cpp LIBS quennet_ini)
set_tests_properties(quennet_ini_test PROPERTIES ENVIRONMENT "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
lanthorn_fuzzer(fuzz_quennet_ini ${qdir}/tests/fuzz_quennet_ini.cpp ${qdir}/quennet_ini.cpp)
target_include_directories(fuzz_quennet_ini PRIVATE ${PROJECT_SOURCE_DIR}/games ${PROJECT_SOURCE_DIR}/port)
set_tests_properties(fuzz_quennet_ini PROPERTIES ENVIRONMENT "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
