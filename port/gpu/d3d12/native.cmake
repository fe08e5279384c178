# Portable parts of the Direct3D 12 renderer: the frame statistics, the shader seed format and the
# rules of the shown picture and the upscalers' rules.
lanthorn_native_test(d3d12_native ${NATIVE_DIR}/tests/native_test.cpp ${NATIVE_DIR}/tests/up_rules_test.cpp ${NATIVE_DIR}/perf.cpp
  ${NATIVE_DIR}/shader_seed.cpp ${NATIVE_DIR}/tests/picture_rules_test.cpp ${NATIVE_DIR}/picture_rules.cpp)
target_include_directories(d3d12_native PRIVATE ${PROJECT_SOURCE_DIR}/port)
# Shader seed and record files as they may lie on the disk.
lanthorn_fuzzer(d3d12_fuzz_shader_seed ${NATIVE_DIR}/tests/fuzz_shader_seed.cpp ${NATIVE_DIR}/shader_seed.cpp
  CORPUS ${NATIVE_DIR}/tests/corpus/shader_seed)
target_include_directories(d3d12_fuzz_shader_seed PRIVATE ${PROJECT_SOURCE_DIR}/port)
