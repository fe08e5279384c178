# The code-mod loader's pure parts on Linux: the mod-file check (with a fuzz target) and the hook
# lists.
lanthorn_native_test(codemod_native ${NATIVE_DIR}/../mod_file.cpp ${NATIVE_DIR}/codemod_native_test.cpp)
target_include_directories(codemod_native PRIVATE ${NATIVE_DIR}/.. ${NATIVE_DIR})
# Its seeds: small DLLs made by the tests' PE writer at build time.
lanthorn_fuzz_seeds(codemod ${NATIVE_DIR}/codemod_seeds.cpp)
lanthorn_fuzzer(codemod_file_fuzz ${NATIVE_DIR}/../mod_file.cpp ${NATIVE_DIR}/codemod_fuzz.cpp CORPUS ${codemod_seeds})
target_include_directories(codemod_file_fuzz PRIVATE ${NATIVE_DIR}/..)
