# The launcher's pure logic built for Linux: command line, window rules, games list text, game
# identification over byte sources, ini texts, the JSON reader and the record's port slots; with
# their tests and fuzz targets.
set(ldir ${NATIVE_DIR})
add_library(launcher_logic STATIC
  ${ldir}/common/game_entry.cpp
  ${ldir}/common/ini_text.cpp
  ${ldir}/common/text_encoding.cpp
  ${ldir}/common/text_util.cpp
  ${ldir}/json/json.cpp
  ${ldir}/shell/games_list_text.cpp
  ${ldir}/shell/identify_disc.cpp
  ${ldir}/shell/state.cpp
  ${ldir}/shell/window_rules.cpp
  ${ldir}/fix/display_list.cpp
  ${ldir}/fix/fix_ini_text.cpp
  ${ldir}/fix/fix_schema.cpp
  ${ldir}/fix/pages/binding_rules.cpp
  ${ldir}/fix/pages/mod_rules.cpp
  ${ldir}/fix/pages/page_rules.cpp
  ${ldir}/fix/text_helpers.cpp
  ${ldir}/ports/port_page_rules.cpp
  ${ldir}/ports/port_settings_text.cpp
  ${ldir}/ports/port_slots.cpp
  ${ldir}/ports/port_text.cpp
  ${ldir}/ports/probe_parse.cpp
  ${ldir}/ports/report_text.cpp
  ${ldir}/front/front_rules.cpp
  ${ldir}/front/box_art_files.cpp
  ${ldir}/ui/picture_decode.cpp
  ${ldir}/ui/translation_table.cpp
  ${ldir}/update/update_rules.cpp
  ${PROJECT_SOURCE_DIR}/port/kernel/byte_source.cpp
  ${PROJECT_SOURCE_DIR}/port/kernel/xbe.cpp
  ${PROJECT_SOURCE_DIR}/port/kernel/disc.cpp)
target_include_directories(launcher_logic PUBLIC ${ldir} ${PROJECT_SOURCE_DIR}/port
  ${PROJECT_SOURCE_DIR}/shared)
target_link_libraries(launcher_logic PUBLIC project_version dep_stb)

lanthorn_native_test(launcher_logic_test
  ${ldir}/tests/native/json_test.cpp
  ${ldir}/tests/native/shell_rules_test.cpp
  ${ldir}/tests/native/games_list_test.cpp
  ${ldir}/tests/native/text_helpers_test.cpp
  ${ldir}/tests/native/identify_test.cpp
  ${ldir}/tests/native/ports_text_test.cpp
  ${ldir}/tests/native/report_text_test.cpp
  ${ldir}/tests/native/present_wait_test.cpp
  ${ldir}/tests/native/translations_test.cpp
  ${ldir}/tests/native/pictures_test.cpp
  ${ldir}/tests/native/fix_manager_test.cpp
  ${ldir}/tests/native/fix_pages_test.cpp
  ${ldir}/tests/native/bindings_test.cpp
  ${ldir}/tests/native/mod_rules_test.cpp
  ${ldir}/tests/native/port_page_test.cpp
  ${ldir}/tests/native/front_rules_test.cpp
  ${ldir}/tests/native/update_rules_test.cpp
  LIBS launcher_logic journey_logic title_writer)
# The JSON documents of the reader's test, checked against Python's json module as well.
set_tests_properties(launcher_logic_test PROPERTIES ENVIRONMENT
  "LAUNCHER_JSON_CASES=${ldir}/tests/json;LAUNCHER_FIX_GOLDEN=${ldir}/tests/fixmanager;LAUNCHER_LANG_DIR=${ldir}/lang")
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND)
  add_test(NAME launcher_json_cases_python COMMAND ${Python3_EXECUTABLE} ${ldir}/tests/json/check_with_python.py
    ${ldir}/tests/json)
endif()

# Seed corpora of the disc and certificate targets, written at build time by the synthetic title's
# writers.
lanthorn_fuzz_seeds(launcher ${ldir}/tests/native/fuzz_seeds.cpp)

# The fuzz targets compile the code they reach themselves, so that it is instrumented for coverage.
set(kernel_readers_src ${PROJECT_SOURCE_DIR}/port/kernel/byte_source.cpp ${PROJECT_SOURCE_DIR}/port/kernel/xbe.cpp
  ${PROJECT_SOURCE_DIR}/port/kernel/disc.cpp)
lanthorn_fuzzer(fuzz_launcher_json ${ldir}/tests/native/fuzz_json.cpp ${ldir}/json/json.cpp
  CORPUS ${ldir}/tests/json/valid)
lanthorn_fuzzer(fuzz_launcher_disc ${ldir}/tests/native/fuzz_disc_image.cpp ${ldir}/shell/identify_disc.cpp
  ${ldir}/common/game_entry.cpp ${ldir}/common/text_util.cpp ${kernel_readers_src}
  CORPUS ${launcher_seeds}/disc)
lanthorn_fuzzer(fuzz_launcher_certificate ${ldir}/tests/native/fuzz_certificate.cpp ${ldir}/shell/identify_disc.cpp
  ${ldir}/common/game_entry.cpp ${ldir}/common/text_util.cpp ${kernel_readers_src}
  CORPUS ${launcher_seeds}/xbe)
lanthorn_fuzzer(fuzz_launcher_port_settings ${ldir}/tests/native/fuzz_port_settings.cpp
  ${ldir}/ports/port_settings_text.cpp ${ldir}/ports/port_text.cpp ${ldir}/ports/port_slots.cpp ${ldir}/json/json.cpp
  ${ldir}/common/game_entry.cpp ${ldir}/common/ini_text.cpp ${ldir}/common/text_util.cpp ${ldir}/shell/state.cpp
  ${ldir}/shell/games_list_text.cpp ${ldir}/fix/display_list.cpp ${ldir}/fix/text_helpers.cpp LIBS project_version
  CORPUS ${ldir}/tests/json/valid)
lanthorn_fuzzer(fuzz_launcher_fix_ini ${ldir}/tests/native/fuzz_fix_ini.cpp ${ldir}/fix/fix_ini_text.cpp
  ${ldir}/fix/fix_schema.cpp ${ldir}/fix/text_helpers.cpp ${ldir}/common/ini_text.cpp ${ldir}/common/text_util.cpp
  ${ldir}/common/game_entry.cpp ${ldir}/shell/games_list_text.cpp CORPUS ${ldir}/tests/fixmanager)
# The files others write for the launcher and its children's output: the games list inside
# Lanthorn.ini (in each encoding it reads), lang files, backdrop and tile pictures, the graphics
# probe's line, and a port's command line as the launcher writes it and the port reads it.
set(lcorpus ${ldir}/tests/corpus)
lanthorn_fuzzer(fuzz_launcher_games_list ${ldir}/tests/native/fuzz_games_list.cpp ${ldir}/shell/games_list_text.cpp
  ${ldir}/common/game_entry.cpp ${ldir}/common/ini_text.cpp ${ldir}/common/text_util.cpp
  ${ldir}/common/text_encoding.cpp CORPUS ${lcorpus}/games_list)
lanthorn_fuzzer(fuzz_launcher_lang ${ldir}/tests/native/fuzz_lang.cpp ${ldir}/ui/translation_table.cpp
  CORPUS ${lcorpus}/lang)
add_executable(launcher_picture_seeds ${ldir}/tests/native/picture_seeds.cpp)
target_link_libraries(launcher_picture_seeds PRIVATE dep_stb)
set(picture_seeds ${CMAKE_CURRENT_BINARY_DIR}/launcher_picture_seeds)
add_custom_command(OUTPUT ${picture_seeds}/stamp COMMAND launcher_picture_seeds ${picture_seeds}
  COMMAND ${CMAKE_COMMAND} -E touch ${picture_seeds}/stamp DEPENDS launcher_picture_seeds)
add_custom_target(launcher_picture_corpus ALL DEPENDS ${picture_seeds}/stamp)
lanthorn_fuzzer(fuzz_launcher_pictures ${ldir}/tests/native/fuzz_pictures.cpp ${ldir}/ui/picture_decode.cpp
  LIBS dep_stb CORPUS ${picture_seeds})
lanthorn_fuzzer(fuzz_launcher_probe_line ${ldir}/tests/native/fuzz_probe_line.cpp ${ldir}/ports/probe_parse.cpp
  CORPUS ${lcorpus}/probe_line)
lanthorn_fuzzer(fuzz_port_command_line ${ldir}/tests/native/fuzz_command_line.cpp
  ${PROJECT_SOURCE_DIR}/port/app/args_parse.cpp ${ldir}/ports/port_text.cpp LIBS launcher_logic
  CORPUS ${lcorpus}/command_line)
foreach(f fuzz_launcher_json fuzz_launcher_disc fuzz_launcher_certificate fuzz_launcher_port_settings
    fuzz_launcher_fix_ini fuzz_launcher_games_list fuzz_launcher_lang fuzz_launcher_pictures fuzz_launcher_probe_line
    fuzz_port_command_line)
  target_include_directories(${f} PRIVATE ${ldir} ${PROJECT_SOURCE_DIR}/port ${PROJECT_SOURCE_DIR}/shared)
endforeach()

# Figures of the pure logic, built but not run by the suite: build/native/bin/launcher_bench
add_executable(launcher_bench ${ldir}/tests/native/bench.cpp)
target_link_libraries(launcher_bench PRIVATE launcher_logic title_writer)
