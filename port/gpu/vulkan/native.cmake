# The Vulkan renderer's decisions that need no device (device and swap-chain choices, the tables,
# pipeline keys, samplers and rectangles), and the renderers' shared surface and texture-cache
# rules, as native tests under the sanitizers.
set(_vk ${NATIVE_DIR})
add_library(vulkan_rules_native STATIC ${_vk}/rules.cpp)
target_include_directories(vulkan_rules_native PUBLIC ${PROJECT_SOURCE_DIR}/port)
target_include_directories(vulkan_rules_native SYSTEM PUBLIC ${LANTHORN_CACHE}/include-vulkan)
target_compile_definitions(vulkan_rules_native PUBLIC VK_NO_PROTOTYPES)
target_link_libraries(vulkan_rules_native PUBLIC gpu_data_native)
lanthorn_native_test(vulkan_rules_test ${_vk}/tests/rules_test.cpp LIBS vulkan_rules_native)
set_tests_properties(vulkan_rules_test PROPERTIES ENVIRONMENT "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
