// The fix's version and the log's first line. The launcher finds the version by searching
// QuennetFix.dll for "Quennet Fix <version> loaded", so the version stands inside that one text.
#pragma once

#define QUENNET_FIX_VERSION "1.8.2"
#define QUENNET_FIX_START_LINE "Quennet Fix " QUENNET_FIX_VERSION " loaded (Limiter=%d TargetFPS=%d Spin=%dus)"
