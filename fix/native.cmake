# The fix's pure logic on Linux: instruction encoders, the settings template, display modes,
# the Vulkan verdict, the limiter's arithmetic, movie and path rules, the virtual pad's and the
# button pictures' rules, the camera and draw rules, the texture rules and the post pass.
lanthorn_native_test(fix_native
  ${NATIVE_DIR}/x86_code.cpp ${NATIVE_DIR}/settings_template.cpp ${NATIVE_DIR}/data_paths.cpp
  ${NATIVE_DIR}/display_mode.cpp ${NATIVE_DIR}/limiter_core.cpp ${NATIVE_DIR}/movies_logic.cpp
  ${NATIVE_DIR}/vulkan_choice.cpp ${NATIVE_DIR}/tests/native_test.cpp ${NATIVE_DIR}/tests/logic_test.cpp
  ${NATIVE_DIR}/pad_logic.cpp ${NATIVE_DIR}/icons_logic.cpp ${NATIVE_DIR}/tests/input_logic_test.cpp
  ${NATIVE_DIR}/draw_rules.cpp ${NATIVE_DIR}/texture_rules.cpp ${NATIVE_DIR}/tests/draw_rules_test.cpp
  ${NATIVE_DIR}/tests/texture_rules_test.cpp ${NATIVE_DIR}/post_logic.cpp ${NATIVE_DIR}/tests/post_logic_test.cpp)
target_include_directories(fix_native PRIVATE ${NATIVE_DIR} ${NATIVE_DIR}/tests)
