# The sound tests (included by this folder's CMakeLists.txt): TitlePort's sound scene played
# through Wine's XAudio2 and ALSA into ALSA's file plugin, the captured samples checked by
# audio_blackbox.py. ALSA's own null device takes frames as fast as they come; the capture is
# paced instead by a playback device of the tests' own (alsa_clock.c, a Linux ALSA plug-in built
# with the host's C compiler against libasound2-dev).
find_program(TITLE_HOST_CC NAMES cc gcc clang REQUIRED)
if(NOT EXISTS /usr/include/alsa/pcm_external.h)
  message(FATAL_ERROR "the sound tests need ALSA's headers (libasound2-dev): run tools/deps.sh")
endif()
set(alsa_clock ${CMAKE_CURRENT_BINARY_DIR}/libasound_module_pcm_lanthorn_clock.so)
add_custom_command(OUTPUT ${alsa_clock}
  COMMAND ${TITLE_HOST_CC} -shared -fPIC -DPIC -O2 ${tdir}/alsa_clock.c -o ${alsa_clock} -lasound
  DEPENDS ${tdir}/alsa_clock.c
  COMMENT "Building the tests' ALSA clock device")
add_custom_target(alsa_clock ALL DEPENDS ${alsa_clock})

find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME audio_title_test
  COMMAND ${Python3_EXECUTABLE} ${tdir}/audio_blackbox.py --bin ${CMAKE_BINARY_DIR}/bin
    --wine ${PROJECT_SOURCE_DIR}/tools/wine-run.sh --title ${title_out} --plugin ${alsa_clock}
    --work ${CMAKE_CURRENT_BINARY_DIR}/audio)
# Alone: it plays and captures sound in real time, which other tests running beside it would starve.
set_tests_properties(audio_title_test PROPERTIES TIMEOUT 600 RUN_SERIAL ON)

# Benchmark (built, not run by the tests): tools/wine-run.sh build/x64/bin/audio_bench.exe
add_executable(audio_bench ${tdir}/audio_bench.cpp)
add_dependencies(audio_bench TitlePort synthetic_title)
