// The synthetic test title's game record (TitlePort, and TitlePortEmpty built without its code).
#include "app/game_info.h"

#ifdef TITLE_HAS_CODE
void TitleLoaded();  // title_port.cpp
std::vector<ach::Def> TitleAchievements();  // title_journey.cpp
void TitleFileOpened(const char* guest_path);
#endif

namespace app {

const GameInfo kGame = [] {
  GameInfo g;
  g.title = L"Synthetic Title (test port)";
  g.name = L"Synthetic Title";
  g.stem = TITLE_STEM;
  g.id = TITLE_ID;
  g.title_id = 0x4C540001;
  g.images = {{"default.xbe", TITLE_PROGRAM}, {"second.xbe", TITLE_PROGRAM}};
#ifdef TITLE_HAS_CODE
  g.loaded = TitleLoaded;
  g.achievements = TitleAchievements();
  g.file_opened = TitleFileOpened;
#endif
  return g;
}();

}  // namespace app
