// What the sound engine asks of the application shell.
#include "app/app.h"
#include "audio/engine.h"

namespace audio::shell {

bool Held() { return app::Held(); }
bool Muted() { return app::Muted(); }

}  // namespace audio::shell
