#include "gpu/backend.h"

namespace gpu {

Backend::~Backend() = default;
Extension::~Extension() = default;

std::unique_ptr<Extension> g_extension;
const ShaderHooks* g_shader_hooks = nullptr;

void SetExtension(std::unique_ptr<Extension> extension) {
  g_extension.swap(extension);
  extension.reset();  // the one installed before
  g_shader_hooks = g_extension ? g_extension->Shaders() : nullptr;
}

void (*g_draw_observer)(const State&) = nullptr;
bool (*g_screen_space_test)(const State&) = nullptr;
float (*g_screen_space_hook)(const State&) = nullptr;
void (*g_screen_space_place)(float, float, float, float, float, float, float&, float&, float&, float&) = nullptr;
void (*g_projection_hook)(float m[16]) = nullptr;
bool (*g_ortho_place)(const State&, float, float, float, float, float&, float&) = nullptr;

namespace pack {
bool (*g_builtin_contents)(const Contents&, Image&) = nullptr;
bool (*g_builtin)(uint64_t, uint32_t, uint32_t, Image&) = nullptr;
bool (*g_upscale)(uint64_t) = nullptr;
}  // namespace pack

std::atomic<bool> g_draw_same_state{false};
std::atomic<float> g_program_widen{0.0f};
std::atomic<bool> g_alpha_edges{false};
std::atomic<bool> g_wide_targets{false};
std::atomic<float> g_fog_scale{1.0f};
std::atomic<float> g_frame_sides{1.0f};
std::atomic<bool> g_movie{false};
std::atomic<int> g_movie_shape{0};
std::atomic<float> g_movie_fit_zoom{1.0f};
std::atomic<float> g_movie_fit_max{16.0f / 9.0f};
std::atomic<float> g_movie_fit_bottom{0.0f};
std::atomic<int> g_render_thread{0};
std::atomic<bool> g_orbit_on{false};
std::atomic<float> g_orbit_yaw{0}, g_orbit_pitch{0}, g_orbit_pivot{0}, g_orbit_p11{0}, g_orbit_p22{0},
    g_orbit_a{0}, g_orbit_b{0};

std::string g_art_shot;
std::mutex g_art_shot_lock;

std::atomic<bool> g_screenshot{false}, g_pack_pair{false}, g_capture{false};
std::atomic<bool> g_pack_off{false};
std::atomic<bool> g_sharpen_off{false};
std::atomic<int> g_colour_look{0};
std::atomic<const char*> g_renderer_name{nullptr};
std::atomic<unsigned> g_renderer_switches{kSwitchesAll};

std::atomic<uint64_t> g_perf_capture_ns{0}, g_perf_wait_ns{0}, g_perf_wait_kind_ns[6] = {}, g_perf_waits{0},
    g_perf_sync_block{0}, g_perf_sync_late{0};

}  // namespace gpu

namespace core {
std::atomic<uint64_t> g_state_gen{0};
thread_local bool t_draw_thread = false;
}  // namespace core
