// The texts of the players pages, the who-is-playing page, the multiplayer settings and the
// score summary: one built-in table in the code mod's five languages, overridden per language by
// QuennetPlus.lang.ini, and the small text builders around it. Game thread only.
#pragma once

#include <string>

#include "level_end_rules.h"
#include "page_text_rules.h"

const std::string& PageText(PageRow row);
// The next reader reads QuennetPlus.lang.ini again.
void PagesForgetTexts();
std::string TextPlayersMenu();
std::string TextMultiTitle();
std::string TextPlayersChoose();
// The default text of player slot 0..3.
const std::string& PagesDefaultPlayer(int slot);
std::string PagesNumberText(long long n);
// The shown name of level 0..14 (its scene code for another index).
std::string PagesLevelName(int level);
std::string PlayersNameWithHero(int slot, const char* hero);
// The summary line of a last-game row; kind 3 is a versus game.
std::string PagesSummaryLine(const LastGameRow& row, int kind);
