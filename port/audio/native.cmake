# Native builds of the sound engine (routines, streams, mixer, reverb) over the graphics tests'
# fake guest memory and stand-ins of the kernel: table tests under the sanitizers, and the
# mixer benchmark.
set(_au ${NATIVE_DIR})
set(AUDIO_ENGINE_SOURCES ${_au}/dsound.cpp ${_au}/streams.cpp ${_au}/mixer.cpp ${_au}/reverb.cpp)
add_library(audio_native STATIC ${AUDIO_ENGINE_SOURCES} ${_au}/tests/fake_kernel.cpp)
target_include_directories(audio_native PUBLIC ${PROJECT_SOURCE_DIR}/port)
target_link_libraries(audio_native PUBLIC gpu_data_native)

lanthorn_native_test(audio_native_test ${_au}/tests/reverb_test.cpp ${_au}/tests/mixer_test.cpp
  ${_au}/tests/routines_test.cpp ${_au}/tests/streams_test.cpp ${_au}/tests/env_test.cpp LIBS audio_native)
set_tests_properties(audio_native_test PROPERTIES ENVIRONMENT "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
# The switches the engine reads once per process, each in a process of its own.
add_test(NAME audio_native_stats COMMAND audio_native_test --gtest_filter=Switches.StatsReportEveryTwoSeconds)
add_test(NAME audio_native_reverb_off COMMAND audio_native_test --gtest_filter=Switches.ReverbOff)
set_tests_properties(audio_native_stats PROPERTIES ENVIRONMENT "DSOUND_STATS=1;UBSAN_OPTIONS=halt_on_error=1")
set_tests_properties(audio_native_reverb_off PROPERTIES ENVIRONMENT "DSOUND_REVERB=0x;UBSAN_OPTIONS=halt_on_error=1")
