# Native builds of the input component's platform-free parts: the pad conversion and slot rules,
# the keyboard merge, the pad script and the movie floor, with their tests under the sanitizers
# and a fuzz target for the script reader.
set(_in ${NATIVE_DIR})
set(INPUT_PORTABLE_SOURCES ${_in}/pad_logic.cpp ${_in}/keys_logic.cpp ${_in}/pad_script.cpp ${_in}/bink.cpp)
add_library(input_native STATIC ${INPUT_PORTABLE_SOURCES})
target_include_directories(input_native PUBLIC ${PROJECT_SOURCE_DIR}/port)
target_link_libraries(input_native PUBLIC app_portable)

lanthorn_native_test(input_native_test ${_in}/tests/pad_logic_test.cpp ${_in}/tests/keys_logic_test.cpp
  ${_in}/tests/pad_script_test.cpp LIBS input_native)

lanthorn_fuzzer(input_fuzz_script ${_in}/tests/fuzz_pad_script.cpp ${_in}/pad_script.cpp CORPUS ${_in}/tests/corpus)
target_include_directories(input_fuzz_script PRIVATE ${PROJECT_SOURCE_DIR}/port)
