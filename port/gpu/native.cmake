# Native builds of the graphics front end's data code: tests under the sanitizers, fuzz targets
# and the decode benchmark. Guest memory and the log are the tests' own stand-ins.
set(_gpu ${NATIVE_DIR})
set(GPU_DATA_SOURCES ${_gpu}/state.cpp ${_gpu}/backend.cpp ${_gpu}/texture.cpp ${_gpu}/assemble.cpp
  ${_gpu}/hash.cpp ${_gpu}/pack.cpp ${_gpu}/pack_png.cpp ${PROJECT_SOURCE_DIR}/port/kernel/guest_view.cpp ${_gpu}/surfaces.cpp ${_gpu}/texture_cache.cpp ${_gpu}/tests/fake_guest.cpp
  ${PROJECT_SOURCE_DIR}/port/app/files.cpp)
find_package(Threads REQUIRED)

add_library(gpu_data_native STATIC ${GPU_DATA_SOURCES})
target_include_directories(gpu_data_native PUBLIC ${PROJECT_SOURCE_DIR}/port)
target_link_libraries(gpu_data_native PUBLIC dep_stb Threads::Threads)

lanthorn_native_test(gpu_data_native_test ${_gpu}/tests/texture_test.cpp ${_gpu}/tests/assemble_test.cpp
  ${_gpu}/tests/pack_test.cpp ${_gpu}/tests/backend_test.cpp LIBS gpu_data_native)
target_compile_definitions(gpu_data_native_test PRIVATE GPU_TEST_DATA="${_gpu}/tests/data")
# The texture tests again with the decoder built as for a CPU without AVX2.
add_library(gpu_data_native_sse2 STATIC ${GPU_DATA_SOURCES})
target_include_directories(gpu_data_native_sse2 PUBLIC ${PROJECT_SOURCE_DIR}/port)
target_compile_definitions(gpu_data_native_sse2 PRIVATE GPU_DECODE_SSE2)
target_link_libraries(gpu_data_native_sse2 PUBLIC dep_stb Threads::Threads)
lanthorn_native_test(gpu_texture_sse2_native_test ${_gpu}/tests/texture_test.cpp LIBS gpu_data_native_sse2)
# And as for a CPU with AVX2 but without AVX-512.
add_library(gpu_data_native_avx2 STATIC ${GPU_DATA_SOURCES})
target_include_directories(gpu_data_native_avx2 PUBLIC ${PROJECT_SOURCE_DIR}/port)
target_compile_definitions(gpu_data_native_avx2 PRIVATE GPU_DECODE_AVX2)
target_link_libraries(gpu_data_native_avx2 PUBLIC dep_stb Threads::Threads)
lanthorn_native_test(gpu_texture_avx2_native_test ${_gpu}/tests/texture_test.cpp LIBS gpu_data_native_avx2)

# Block-compressed DDS files written by ImageMagick against ImageMagick's own decode of them.
find_program(GPU_CONVERT convert)
if(GPU_CONVERT)
  add_executable(gpu_dds_compare ${_gpu}/tests/dds_compare.cpp)
  target_link_libraries(gpu_dds_compare PRIVATE gpu_data_native)
  add_test(NAME gpu_dds_imagemagick COMMAND sh ${_gpu}/tests/dds_imagemagick.sh ${GPU_CONVERT}
    $<TARGET_FILE:gpu_dds_compare> ${CMAKE_CURRENT_BINARY_DIR}/gpu_dds)
endif()

# Fuzz targets: the library sources are built into each so libFuzzer sees their coverage.
lanthorn_fuzzer(gpu_fuzz_decode ${_gpu}/tests/fuzz_decode.cpp ${GPU_DATA_SOURCES} LIBS dep_stb Threads::Threads)
lanthorn_fuzzer(gpu_fuzz_pack ${_gpu}/tests/fuzz_pack.cpp ${GPU_DATA_SOURCES} LIBS dep_stb Threads::Threads
  CORPUS ${_gpu}/tests/data)
lanthorn_fuzzer(gpu_fuzz_assemble ${_gpu}/tests/fuzz_assemble.cpp ${GPU_DATA_SOURCES} LIBS dep_stb Threads::Threads)
# The names of a texture pack's files and folders, made as real files for the library's scan.
lanthorn_fuzzer(gpu_fuzz_pack_names ${_gpu}/tests/fuzz_pack_names.cpp ${GPU_DATA_SOURCES} LIBS dep_stb Threads::Threads
  CORPUS ${_gpu}/tests/corpus/pack_names)
foreach(f gpu_fuzz_decode gpu_fuzz_pack gpu_fuzz_assemble gpu_fuzz_pack_names)
  target_include_directories(${f} PRIVATE ${PROJECT_SOURCE_DIR}/port)
endforeach()

# Benchmark (built, not run by the tests): build/native/bin/gpu_bench
add_executable(gpu_bench ${_gpu}/tests/bench.cpp)
target_link_libraries(gpu_bench PRIVATE gpu_data_native)
target_include_directories(gpu_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)

# Undefined behaviour stops the fuzzers too (stb_image's copy of nothing is let through).
set_tests_properties(gpu_fuzz_decode gpu_fuzz_pack gpu_fuzz_assemble PROPERTIES
  ENVIRONMENT "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=${_gpu}/tests/ubsan.supp")
set_tests_properties(gpu_data_native_test PROPERTIES ENVIRONMENT "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
