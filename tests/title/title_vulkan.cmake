# The Vulkan renderer through the title (included by this folder's CMakeLists.txt): the probe and
# set-up lines, the renderer scenes against what the console draws and against Direct3D 12 (with
# the tests' shader compiler), the fall-backs to Direct3D 12 and a lost device, on the tests'
# software Vulkan driver.
set(VULKAN_TITLE_DRIVER ${LANTHORN_CACHE}/x64/${DEP_mesa_vulkan_drivers_DIR}/lvp_icd.json)
# Direct3D 12, where a run falls back to it, with the tests' shader compiler.
lanthorn_test(vulkan_title_test WHOLE vulkan_title_test.cpp ENV "VK_DRIVER_FILES=${VULKAN_TITLE_DRIVER}"
  "XBE_TEST_HLSL_COMPILER=Z:${CMAKE_BINARY_DIR}/testcompiler/d3dcompiler_47.dll")
target_include_directories(vulkan_title_test PRIVATE ${PROJECT_SOURCE_DIR}/port)
target_compile_definitions(vulkan_title_test PRIVATE "BESIDE_VULKAN=\"Z:$<TARGET_FILE:beside_vulkan>\""
  "PICTURES_COMPILER=L\"Z:${CMAKE_BINARY_DIR}/testcompiler/d3dcompiler_47.dll\"")
add_dependencies(vulkan_title_test TitlePort synthetic_title beside_vulkan test_d3dcompiler)

# The picture fitted into the window, and the picture of a port whose Direct3D 12 renderer finds
# only the system's shader compiler (Wine's, which rejects the renderer's shaders), captured from
# the display: on a display of its own (cmake/window_displays.cmake), since the capture is of the
# whole display.
add_test(NAME vulkan_present COMMAND ${LANTHORN_WINDOW_TEST} bash ${CMAKE_CURRENT_SOURCE_DIR}/vulkan_present_test.sh ${PROJECT_SOURCE_DIR}
  $<TARGET_FILE:TitlePort> ${title_out}/folder ${CMAKE_CURRENT_BINARY_DIR}/vulkan_present ${VULKAN_TITLE_DRIVER}
  $<TARGET_FILE:fake_d3dcompiler>)
set_tests_properties(vulkan_present PROPERTIES TIMEOUT 300 RESOURCE_GROUPS display:1)

# Benchmark (built, not run by the tests): see vulkan_bench.cpp.
add_executable(vulkan_bench vulkan_bench.cpp)
target_compile_definitions(vulkan_bench PRIVATE
  "BENCH_COMPILER=L\"Z:${CMAKE_BINARY_DIR}/testcompiler/d3dcompiler_47.dll\"")
add_dependencies(vulkan_bench TitlePort synthetic_title test_d3dcompiler)
