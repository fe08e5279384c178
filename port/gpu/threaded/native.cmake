# The render-thread wrapper against a recording renderer, natively: once with the address and
# undefined-behaviour sanitizers, once with the thread sanitizer (its own build of the sources it
# needs, since the two kinds cannot be linked together).
set(_rt ${NATIVE_DIR})
set(_gpu ${NATIVE_DIR}/..)
set(RT_SOURCES ${_rt}/threaded.cpp ${_rt}/headers.cpp ${_rt}/capture.cpp)
lanthorn_native_test(threaded_native_test ${_rt}/tests/threaded_test.cpp ${RT_SOURCES} LIBS gpu_data_native)
set_tests_properties(threaded_native_test PROPERTIES ENVIRONMENT "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")

add_executable(threaded_tsan_test ${_rt}/tests/threaded_test.cpp ${RT_SOURCES} ${_gpu}/state.cpp ${_gpu}/backend.cpp
  ${_gpu}/assemble.cpp ${_gpu}/texture.cpp ${_gpu}/hash.cpp ${PROJECT_SOURCE_DIR}/port/kernel/guest_view.cpp ${_gpu}/tests/fake_guest.cpp)
set_target_properties(threaded_tsan_test PROPERTIES COMPILE_OPTIONS "-fsanitize=thread;-fno-omit-frame-pointer"
  LINK_OPTIONS "-fsanitize=thread")
target_include_directories(threaded_tsan_test PRIVATE ${PROJECT_SOURCE_DIR}/port)
target_link_libraries(threaded_tsan_test PRIVATE GTest::gtest_main Threads::Threads)
add_test(NAME threaded_tsan_test COMMAND threaded_tsan_test)
set_tests_properties(threaded_tsan_test PROPERTIES ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1")
