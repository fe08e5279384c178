# Portable parts of the application shell built for Linux: settings rows and file, subtitles,
# SHA-1, achievements files, the presence protocol, relaunch files and the command line; their
# tests and fuzzers.
set(adir ${NATIVE_DIR})
set(app_portable_src
  ${adir}/log.cpp ${adir}/files.cpp ${adir}/cfg/cfg.cpp ${adir}/crypto/sha1.cpp ${adir}/srt.cpp
  ${adir}/ach/ach.cpp ${adir}/discord/rpc.cpp ${adir}/handover.cpp ${adir}/args_parse.cpp)
add_library(app_portable STATIC ${app_portable_src})
target_include_directories(app_portable PUBLIC ${PROJECT_SOURCE_DIR}/port)
target_link_libraries(app_portable PUBLIC dep_tomlpp)

lanthorn_native_test(app_portable_test
  ${adir}/tests/native/cfg_test.cpp ${adir}/tests/native/srt_test.cpp ${adir}/tests/native/sha1_test.cpp
  ${adir}/tests/native/ach_test.cpp ${adir}/tests/native/rpc_test.cpp ${adir}/tests/native/handover_test.cpp
  ${adir}/tests/native/args_test.cpp
  LIBS app_portable)

# The fuzzers compile the shell's sources themselves, so that they are instrumented.
set(acorpus ${adir}/tests/corpus)
foreach(f srt handover ach_file)
  set(seeds ${acorpus}/${f})
  lanthorn_fuzzer(fuzz_${f} ${adir}/tests/native/fuzz_${f}.cpp ${app_portable_src} LIBS dep_tomlpp CORPUS ${seeds})
  target_include_directories(fuzz_${f} PRIVATE ${PROJECT_SOURCE_DIR}/port)
endforeach()
# The settings file through the port's own rows: the framework's and the fourth game's record,
# whose load hook reads the parsed file.
set(qdir ${PROJECT_SOURCE_DIR}/games/quennet)
lanthorn_fuzzer(fuzz_settings ${adir}/tests/native/fuzz_settings.cpp ${app_portable_src} ${adir}/settings_rows.cpp
  ${qdir}/game_info.cpp ${qdir}/quennet_table.cpp ${PROJECT_SOURCE_DIR}/games/common/settings.cpp
  LIBS dep_tomlpp CORPUS ${acorpus}/settings)
target_include_directories(fuzz_settings PRIVATE ${PROJECT_SOURCE_DIR}/port ${PROJECT_SOURCE_DIR}/games)
