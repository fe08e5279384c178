// What the sound engine asks of the application shell.
#include "app/app.h"
#include "audio/engine.h"
#include "text/text.h"

namespace audio::shell {

bool Held() { return app::Held(); }
bool Muted() { return app::Muted(); }
void Fail(const std::string& why) { app::Fail(1, text::Wide(why)); }

}  // namespace audio::shell
