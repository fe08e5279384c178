// Stand-ins for the fix manager's parts the shell calls before they are built: the games' own
// pictures.
#include <SDL3/SDL.h>

#include "fix/bindings.h"
#include "fix/fix_panel.h"
#include "fix/game_art.h"
#include "fix/pages.h"
#include "fix/pc_folder.h"
#include "pad_family.h"
#include "seams/seam_panel.h"
#include "shell/settings_file.h"
#include "shell/state.h"
#include "ui/widgets.h"

// The games' own pictures are not read yet: the backdrop shows the user's pictures only.
bool ListFrontScenePictures(const std::string&, std::vector<ScenePicture>&) { return false; }
void ListBffArtPictures(const std::string&, std::vector<std::string>&) {}
void ListXprArtPictures(const std::string&, std::vector<std::string>&) {}
bool LoadXprArtPicture(const std::string&, unsigned char**, int*, int*) { return false; }
bool LoadBffArtPicture(const std::string&, unsigned char**, int*, int*) { return false; }
bool DecodeDxt1(const std::string&, int, int, unsigned char**) { return false; }
