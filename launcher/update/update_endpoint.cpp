// The release page and the box-art host the launcher asks, set when it is built.
#include "update/update_install.h"

#ifndef LANTHORN_UPDATE_HOST
#error "LANTHORN_UPDATE_HOST is a build setting"
#endif
#ifndef LANTHORN_BOXART_HOST
#error "LANTHORN_BOXART_HOST is a build setting"
#endif

#define UPDATE_WIDE2(x) L##x
#define UPDATE_WIDE(x) UPDATE_WIDE2(x)

const wchar_t* UpdateHost() { return UPDATE_WIDE(LANTHORN_UPDATE_HOST); }
const wchar_t* UpdateRepository() { return UPDATE_WIDE(LANTHORN_UPDATE_REPOSITORY); }
int UpdatePort() { return LANTHORN_UPDATE_PORT; }
const wchar_t* BoxArtHost() { return UPDATE_WIDE(LANTHORN_BOXART_HOST); }
