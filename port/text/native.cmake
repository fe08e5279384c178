# The shared text conversions, tested on Linux (where wchar_t holds code points, not UTF-16).
lanthorn_native_test(text_test ${NATIVE_DIR}/tests/text_test.cpp)
target_include_directories(text_test PRIVATE ${PROJECT_SOURCE_DIR}/port)
