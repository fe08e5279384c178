# The journey's rules built for Linux: the achievements reader and its cache, the journey tables,
# the quests and the virtues; with their tests, a fuzz target of the reader and a benchmark.
set(jdir ${NATIVE_DIR})
get_filename_component(jtop ${jdir} DIRECTORY)
add_library(journey_logic STATIC
  ${jdir}/achievements.cpp
  ${jdir}/journey_tables.cpp
  ${jdir}/journey_records.cpp
  ${jdir}/quests.cpp
  ${jdir}/virtues.cpp
  ${jtop}/common/text_util.cpp)
target_include_directories(journey_logic PUBLIC ${jtop})

lanthorn_native_test(journey_logic_test
  ${jtop}/tests/native/journey_files_test.cpp
  ${jtop}/tests/native/journey_rules_test.cpp
  ${jtop}/tests/native/journey_records_test.cpp
  LIBS journey_logic)

# The reader over any bytes; the seeds are files in the games' format.
lanthorn_fuzzer(fuzz_journey_achievements ${jtop}/tests/native/fuzz_achievements.cpp
  ${jdir}/achievements.cpp ${jdir}/journey_tables.cpp ${jtop}/common/text_util.cpp
  CORPUS ${jtop}/tests/journey)
target_include_directories(fuzz_journey_achievements PRIVATE ${jtop})

# Figures, built but not run by the suite: build/native/bin/journey_bench
add_executable(journey_bench ${jtop}/tests/native/journey_bench.cpp)
target_link_libraries(journey_bench PRIVATE journey_logic music_logic)

# The menu music readers and the player's mixing, with the game-file reads of the Linux build.
add_library(music_logic STATIC ${jdir}/music_decode.cpp ${jdir}/music_readers.cpp)
target_include_directories(music_logic PUBLIC ${jtop})
lanthorn_native_test(music_readers_test
  ${jtop}/tests/native/music_readers_test.cpp
  ${jtop}/tests/native/game_files_posix.cpp
  LIBS music_logic art_logic journey_logic launcher_logic title_writer)

# The games' own pictures over byte sources.
add_library(art_logic STATIC ${jtop}/fix/game_art_decode.cpp ${jtop}/common/game_data.cpp
  ${PROJECT_SOURCE_DIR}/port/kernel/byte_source.cpp)
target_include_directories(art_logic PUBLIC ${jtop} ${PROJECT_SOURCE_DIR}/port)
lanthorn_native_test(game_art_test ${jtop}/tests/native/game_art_test.cpp LIBS art_logic)
# Figures, built but not run by the suite: build/native/bin/game_art_bench
add_executable(game_art_bench ${jtop}/tests/native/game_art_bench.cpp)
target_include_directories(game_art_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(game_art_bench PRIVATE art_logic)
