# The Vulkan renderer through the title (included by this folder's CMakeLists.txt): the probe and
# set-up lines, the renderer scenes against what the console draws, the fall-backs to Direct3D 12
# and a lost device, on the tests' software Vulkan driver.
set(VULKAN_TITLE_DRIVER ${LANTHORN_CACHE}/x64/${DEP_mesa_vulkan_drivers_DIR}/lvp_icd.json)
lanthorn_test(vulkan_title_test vulkan_title_test.cpp ENV "VK_DRIVER_FILES=${VULKAN_TITLE_DRIVER}")
target_include_directories(vulkan_title_test PRIVATE ${PROJECT_SOURCE_DIR}/port)
target_compile_definitions(vulkan_title_test PRIVATE "BESIDE_VULKAN=\"Z:$<TARGET_FILE:beside_vulkan>\"")
add_dependencies(vulkan_title_test TitlePort synthetic_title beside_vulkan)
