// Quennet's settings-table hook: the settings that start off when a settings file doesn't name
// them. Portable, as the record's rows are: the settings fuzzer reads settings files through them.
#include <toml++/toml.hpp>

#include "app/settings.h"
#include "quennet/quennet.h"

namespace quennet {

void LoadTable(const toml::table& settings) {
  app::Settings& s = app::Get();
  if (!settings.at_path("graphics.smooth_2d")) s.graphics.smooth_2d = false;
  if (!settings.at_path("graphics.movie_sharpening")) s.graphics.movie_sharpening = 0;
}

}  // namespace quennet
