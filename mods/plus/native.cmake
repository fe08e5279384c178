# The code mod's pure rules on Linux: log lines, the one-copy claim, the crash handler's callers,
# the texts and their placeholders, the language of a game text.
lanthorn_native_test(plus_native ${NATIVE_DIR}/mod_rules.cpp ${NATIVE_DIR}/lang_table.cpp ${NATIVE_DIR}/players_rules.cpp ${NATIVE_DIR}/pads_rules.cpp
  ${NATIVE_DIR}/tests/plus_native_test.cpp)
target_include_directories(plus_native PRIVATE ${NATIVE_DIR})
# QuennetPlus.ini and QuennetPlus.lang.ini from the user, through the texts the mod makes of them.
lanthorn_fuzzer(plus_fuzz_ini ${NATIVE_DIR}/tests/fuzz_plus_ini.cpp ${NATIVE_DIR}/lang_table.cpp
  CORPUS ${NATIVE_DIR}/tests/corpus)
target_include_directories(plus_fuzz_ini PRIVATE ${NATIVE_DIR})
# Versus settings, modes, teams and the round engine with a clock of the test's own.
lanthorn_native_test(versus_native ${NATIVE_DIR}/versus_rules.cpp ${NATIVE_DIR}/lang_table.cpp
  ${NATIVE_DIR}/versus_hud_rules.cpp ${NATIVE_DIR}/versus_audio_rules.cpp ${NATIVE_DIR}/versus_game_rules.cpp
  ${NATIVE_DIR}/tests/versus_native_test.cpp ${NATIVE_DIR}/tests/versus_parts_native_test.cpp)
target_include_directories(versus_native PRIVATE ${NATIVE_DIR})
# Co-op heroes and packages, stuck players, the camera's points, the game's settings file path.
lanthorn_native_test(coop_native ${NATIVE_DIR}/coop_rules.cpp ${NATIVE_DIR}/tests/coop_native_test.cpp)
target_include_directories(coop_native PRIVATE ${NATIVE_DIR})
# The players' level counters.
lanthorn_native_test(level_stats_native ${NATIVE_DIR}/level_stats.cpp ${NATIVE_DIR}/tests/level_stats_native_test.cpp)
target_include_directories(level_stats_native PRIVATE ${NATIVE_DIR})
# The HUD's arithmetic: element state copies, widths, rows, reduced boxes and letters.
lanthorn_native_test(hud_native ${NATIVE_DIR}/hud_rules.cpp ${NATIVE_DIR}/tests/hud_native_test.cpp)
target_include_directories(hud_native PRIVATE ${NATIVE_DIR})
# The main menu's entries against a menu tree of the test's own.
lanthorn_native_test(menu_native ${NATIVE_DIR}/menu_rules.cpp ${NATIVE_DIR}/menu_hover_rules.cpp
  ${NATIVE_DIR}/tests/menu_native_test.cpp ${NATIVE_DIR}/tests/menu_hover_native_test.cpp)
target_include_directories(menu_native PRIVATE ${NATIVE_DIR})
# The page texts and their rules.
lanthorn_native_test(page_text_native ${NATIVE_DIR}/page_text_rules.cpp ${NATIVE_DIR}/tests/page_text_native_test.cpp)
target_include_directories(page_text_native PRIVATE ${NATIVE_DIR})
# What the end of a level writes.
lanthorn_native_test(level_end_native ${NATIVE_DIR}/level_end_rules.cpp ${NATIVE_DIR}/players_rules.cpp
  ${NATIVE_DIR}/tests/level_end_native_test.cpp)
target_include_directories(level_end_native PRIVATE ${NATIVE_DIR})
# The pages' texts: fitting, placing, colours and the help line.
lanthorn_native_test(pages_text_native ${NATIVE_DIR}/pages_text_rules.cpp ${NATIVE_DIR}/hud_rules.cpp
  ${NATIVE_DIR}/tests/pages_text_native_test.cpp)
target_include_directories(pages_text_native PRIVATE ${NATIVE_DIR})
# The pages' shapes and click areas.
lanthorn_native_test(pages_shapes_native ${NATIVE_DIR}/pages_shapes_rules.cpp
  ${NATIVE_DIR}/tests/pages_shapes_native_test.cpp)
target_include_directories(pages_shapes_native PRIVATE ${NATIVE_DIR})
# The pages' state: which page is open, the actions between pages, clicks and their debounces;
# who is playing, typed names, the statistics records and their value texts.
lanthorn_native_test(pages_native ${NATIVE_DIR}/pages_rules.cpp ${NATIVE_DIR}/pages_shapes_rules.cpp
  ${NATIVE_DIR}/players_rules.cpp ${NATIVE_DIR}/stats_values_rules.cpp ${NATIVE_DIR}/page_text_rules.cpp
  ${NATIVE_DIR}/tests/pages_native_test.cpp)
target_include_directories(pages_native PRIVATE ${NATIVE_DIR})
# Who killed, assisted, kicked and picked up what, with a clock of the test's own.
lanthorn_native_test(stats_native ${NATIVE_DIR}/stats_rules.cpp ${NATIVE_DIR}/level_stats.cpp ${NATIVE_DIR}/players_rules.cpp
  ${NATIVE_DIR}/tests/stats_native_test.cpp)
target_include_directories(stats_native PRIVATE ${NATIVE_DIR})
# The selection turns, screen changes and menu filters against screen-mode variables of the test's own.
lanthorn_native_test(screens_native ${NATIVE_DIR}/screens_rules.cpp ${NATIVE_DIR}/tests/screens_native_test.cpp)
target_include_directories(screens_native PRIVATE ${NATIVE_DIR})
# The level's traces: budget, per-key limits, summaries, printable names.
lanthorn_native_test(trace_native ${NATIVE_DIR}/trace_rules.cpp ${NATIVE_DIR}/tests/trace_native_test.cpp)
target_include_directories(trace_native PRIVATE ${NATIVE_DIR})
# Keyboard-simulated pads: keys to sticks and buttons, the menu's turn.
lanthorn_native_test(sim_pads_native ${NATIVE_DIR}/sim_pads_rules.cpp ${NATIVE_DIR}/tests/sim_pads_native_test.cpp)
target_include_directories(sim_pads_native PRIVATE ${NATIVE_DIR})
# The audio diagnostics' rules: budget, repeated commands, voices and groups.
lanthorn_native_test(plus_audio_native ${NATIVE_DIR}/audio_rules.cpp ${NATIVE_DIR}/tests/audio_native_test.cpp)
target_include_directories(plus_audio_native PRIVATE ${NATIVE_DIR})
# Portraits: the fingerprint, the decoders, the crop and scale, the picture files.
lanthorn_native_test(portraits_native ${NATIVE_DIR}/portraits_rules.cpp ${NATIVE_DIR}/tests/portraits_native_test.cpp)
target_include_directories(portraits_native PRIVATE ${NATIVE_DIR})
# Where the statistics, profile, records and names pages put things.
lanthorn_native_test(pages_layout_native ${NATIVE_DIR}/pages_layout_rules.cpp ${NATIVE_DIR}/players_rules.cpp
  ${NATIVE_DIR}/tests/pages_layout_native_test.cpp)
target_include_directories(pages_layout_native PRIVATE ${NATIVE_DIR})
