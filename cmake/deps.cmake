# Third-party libraries from the cache that tools/deps.sh fills (pinned Debian sources,
# cross-built per target). Each becomes an imported or small static target named dep_*.

if(NOT DEFINED LANTHORN_CACHE)
  if(DEFINED ENV{LANTHORN_CACHE})
    set(LANTHORN_CACHE $ENV{LANTHORN_CACHE})
  else()
    set(LANTHORN_CACHE $ENV{HOME}/.cache/lanthorn-build)
  endif()
endif()
set(LANTHORN_CACHE ${LANTHORN_CACHE} CACHE PATH "Folder of downloaded and built dependencies")

# Versions come from the same file the fetch script reads.
file(STRINGS ${CMAKE_SOURCE_DIR}/tools/deps.versions _dep_lines REGEX "^[a-z]")
foreach(_line IN LISTS _dep_lines)
  string(REGEX REPLACE "[ \t]+" ";" _fields "${_line}")
  list(GET _fields 0 _name)
  list(GET _fields 1 _ver)
  string(REPLACE ":" "_" _ver "${_ver}")
  string(MAKE_C_IDENTIFIER ${_name} _id)
  set(DEP_${_id}_DIR ${_name}-${_ver})
endforeach()

set(DEP_SRC ${LANTHORN_CACHE}/src)
set(DEP_PREFIX ${LANTHORN_CACHE}/${LANTHORN_TARGET})

function(_dep_require path what)
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "${what} is missing (${path}): run tools/deps.sh first")
  endif()
endfunction()

# Header-only libraries.
set(_toml ${DEP_SRC}/${DEP_tomlplusplus_DIR}/include)
set(_stb ${DEP_SRC}/${DEP_libstb_DIR})
_dep_require(${_toml}/toml++/toml.hpp "toml++")
_dep_require(${_stb}/stb_image.h "stb")
add_library(dep_tomlpp INTERFACE)
target_include_directories(dep_tomlpp SYSTEM INTERFACE ${_toml})
add_library(dep_stb INTERFACE)
target_include_directories(dep_stb SYSTEM INTERFACE ${_stb})

set(IMGUI_DIR ${DEP_SRC}/${DEP_imgui_DIR})
_dep_require(${IMGUI_DIR}/imgui.h "Dear ImGui")
# The launcher's Dear ImGui carries the project's text hooks (tools/patches): tools/deps.sh keeps
# the patched source in a folder named after the patch's content.
set(_imgui_patch ${CMAKE_SOURCE_DIR}/tools/patches/imgui-text-hooks.patch)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_imgui_patch})
file(SHA256 ${_imgui_patch} _imgui_patch_sum)
string(SUBSTRING ${_imgui_patch_sum} 0 12 _imgui_patch_sum)
set(IMGUI_HOOKS_DIR ${DEP_SRC}/${DEP_imgui_DIR}+hooks-${_imgui_patch_sum})
if(NOT LANTHORN_TARGET STREQUAL "x64")
  _dep_require(${IMGUI_HOOKS_DIR}/.patched "Dear ImGui with the text hooks")
  set(IMGUI_DIR ${IMGUI_HOOKS_DIR})
endif()

# The launcher's three typefaces (npm packages): their Regular cut and licence text.
foreach(_face eb_garamond cinzel uncial_antiqua)
  set(FONT_${_face}_DIR ${DEP_SRC}/${DEP_font_${_face}_DIR})
  _dep_require(${FONT_${_face}_DIR}/LICENSE_FONT "the font package ${DEP_font_${_face}_DIR}")
endforeach()

# glslang: the ports' shader compiler (x64) and, built for Linux from the same pinned source,
# the native shader tests'.
if(LANTHORN_TARGET STREQUAL "x64" OR LANTHORN_TARGET STREQUAL "native")
  set(_glslang ${DEP_PREFIX}/${DEP_glslang_DIR})
  _dep_require(${_glslang}/.built "glslang for ${LANTHORN_TARGET}")
  add_library(dep_glslang INTERFACE)
  target_include_directories(dep_glslang SYSTEM INTERFACE ${_glslang}/include)
  foreach(_lib glslang SPIRV glslang-default-resource-limits GenericCodeGen MachineIndependent OSDependent)
    if(EXISTS ${_glslang}/lib/lib${_lib}.a)
      list(APPEND _glslang_libs ${_glslang}/lib/lib${_lib}.a)
    endif()
  endforeach()
  # The static archives depend on each other in a cycle: link them as a group.
  target_link_libraries(dep_glslang INTERFACE "-Wl,--start-group" ${_glslang_libs} "-Wl,--end-group")
endif()

if(LANTHORN_TARGET STREQUAL "native")
  return()
endif()

# SDL3 (static for the ports, SDL3.dll for the launcher and the fix).
set(_sdl ${DEP_PREFIX}/${DEP_libsdl3_DIR})
_dep_require(${_sdl}/.built "SDL3 for ${LANTHORN_TARGET}")
add_library(dep_sdl3 SHARED IMPORTED GLOBAL)
set_target_properties(dep_sdl3 PROPERTIES
  IMPORTED_IMPLIB ${_sdl}/lib/libSDL3.dll.a
  IMPORTED_LOCATION ${_sdl}/bin/SDL3.dll
  INTERFACE_INCLUDE_DIRECTORIES ${_sdl}/include)
add_library(dep_sdl3_static STATIC IMPORTED GLOBAL)
set_target_properties(dep_sdl3_static PROPERTIES
  IMPORTED_LOCATION ${_sdl}/lib/libSDL3.a
  INTERFACE_INCLUDE_DIRECTORIES ${_sdl}/include
  INTERFACE_LINK_LIBRARIES "setupapi;winmm;imm32;version;ole32;oleaut32;uuid;gdi32;user32;advapi32;shell32;cfgmgr32")
set(SDL3_DLL ${_sdl}/bin/SDL3.dll)

# Vulkan headers (the programs load vulkan-1.dll at run time).
set(VULKAN_INCLUDE ${LANTHORN_CACHE}/include-vulkan)
_dep_require(${VULKAN_INCLUDE}/vulkan/vulkan.h "Vulkan headers")
add_library(dep_vulkan_headers INTERFACE)
target_include_directories(dep_vulkan_headers SYSTEM INTERFACE ${VULKAN_INCLUDE})
target_compile_definitions(dep_vulkan_headers INTERFACE VK_NO_PROTOTYPES VK_USE_PLATFORM_WIN32_KHR)

# Dear ImGui: the core plus the backends each program uses.
add_library(dep_imgui STATIC
  ${IMGUI_DIR}/imgui.cpp ${IMGUI_DIR}/imgui_draw.cpp ${IMGUI_DIR}/imgui_tables.cpp
  ${IMGUI_DIR}/imgui_widgets.cpp ${IMGUI_DIR}/imgui_demo.cpp)
target_include_directories(dep_imgui SYSTEM PUBLIC ${IMGUI_DIR} ${IMGUI_DIR}/backends)
target_compile_definitions(dep_imgui PUBLIC IMGUI_DISABLE_OBSOLETE_FUNCTIONS)
target_link_libraries(dep_imgui PUBLIC imm32)
set_target_properties(dep_imgui PROPERTIES CXX_CLANG_TIDY "")

if(LANTHORN_TARGET STREQUAL "x64")
  # Ports: Win32, Direct3D 12 and Vulkan backends.
  add_library(dep_imgui_win32 STATIC
    ${IMGUI_DIR}/backends/imgui_impl_win32.cpp
    ${IMGUI_DIR}/backends/imgui_impl_dx12.cpp
    ${IMGUI_DIR}/backends/imgui_impl_vulkan.cpp)
  target_link_libraries(dep_imgui_win32 PUBLIC dep_imgui dep_vulkan_headers dwmapi d3d12 dxgi)
  # The compiler is loaded at run time by its full path (port/gpu/d3d12/compiler.cpp), which
  # defines the function the backend calls.
  target_compile_definitions(dep_imgui_win32 PRIVATE D3DCompile=PortD3DCompile)
  # The Direct3D 12 headers declare methods that return a structure (a heap's descriptor
  # handles, GetDesc) with the Microsoft ABI's explicit result pointer only with this set: every
  # file that includes them, the backend's and its users', sees the same declarations.
  target_compile_definitions(dep_imgui_win32 PUBLIC IMGUI_IMPL_VULKAN_NO_PROTOTYPES WIDL_EXPLICIT_AGGREGATE_RETURNS=1)
else()
  # Launcher: SDL3 and SDL_Renderer backends.
  add_library(dep_imgui_sdl STATIC
    ${IMGUI_DIR}/backends/imgui_impl_sdl3.cpp
    ${IMGUI_DIR}/backends/imgui_impl_sdlrenderer3.cpp)
  target_link_libraries(dep_imgui_sdl PUBLIC dep_imgui dep_sdl3)

  # zlib from Debian's mingw package, minizip from zlib's source.
  set(_mz ${DEP_SRC}/${DEP_zlib_DIR}/contrib/minizip)
  _dep_require(${_mz}/zip.c "minizip")
  add_library(dep_minizip STATIC ${_mz}/zip.c ${_mz}/unzip.c ${_mz}/ioapi.c ${_mz}/iowin32.c)
  target_include_directories(dep_minizip SYSTEM PUBLIC ${_mz})
  target_compile_options(dep_minizip PRIVATE -w)
  find_library(ZLIB_STATIC NAMES libz.a REQUIRED)
  target_link_libraries(dep_minizip PUBLIC ${ZLIB_STATIC})
endif()

# GoogleTest for the test programs.
set(_gtest ${DEP_PREFIX}/${DEP_googletest_DIR})
_dep_require(${_gtest}/.built "GoogleTest for ${LANTHORN_TARGET}")
add_library(dep_gtest STATIC IMPORTED GLOBAL)
set_target_properties(dep_gtest PROPERTIES IMPORTED_LOCATION ${_gtest}/lib/libgtest.a
  INTERFACE_INCLUDE_DIRECTORIES ${_gtest}/include)
add_library(dep_gtest_main STATIC IMPORTED GLOBAL)
set_target_properties(dep_gtest_main PROPERTIES IMPORTED_LOCATION ${_gtest}/lib/libgtest_main.a
  INTERFACE_LINK_LIBRARIES dep_gtest)
add_library(dep_gmock STATIC IMPORTED GLOBAL)
set_target_properties(dep_gmock PROPERTIES IMPORTED_LOCATION ${_gtest}/lib/libgmock.a
  INTERFACE_LINK_LIBRARIES dep_gtest)
