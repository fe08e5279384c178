// Small functions of the stand-in game that the probe mod patches and calls, at game addresses
// beyond the sites the fix knows (the game test writes them into the stand-in), and what the
// game's two text functions are there.
#pragma once

#include <cstdint>

constexpr uint32_t kSiteReturnsOne = 0x530000;     // mov eax,1; ret
constexpr uint32_t kSiteCallsAdd10 = 0x530010;     // push [esp+4]; call kSiteAdd10 (at +4); add esp,4; ret
constexpr uint32_t kSiteJumpsToSeven = 0x530020;   // jmp kSiteSeven
constexpr uint32_t kSiteCallsAdd10Too = 0x530030;  // the same as kSiteCallsAdd10
constexpr uint32_t kSiteAdd10 = 0x530040;          // mov eax,[esp+4]; add eax,10; ret
constexpr uint32_t kSiteSeven = 0x530050;          // mov eax,7; ret
constexpr uint32_t kSiteArgument = 0x530060;       // push ebp; mov ebp,esp; mov eax,[ebp+8]; pop ebp; ret
constexpr uint32_t kSiteLoadsDword = 0x530070;     // mov eax,[kSiteDword]; ret
constexpr uint32_t kSiteReads = 0x530080;          // mov eax,[esp+4]; mov eax,[eax]; ret (the read at +4)
constexpr uint32_t kSiteCallsReads = 0x530090;     // push [esp+4]; call kSiteReads (at +4); add esp,4; ret
constexpr uint32_t kSiteBreakpoint = 0x5300A0;     // int3; mov eax,5; ret
constexpr uint32_t kSiteCallsBack = 0x5300B0;      // mov eax,[esp+4]; call eax; ret
constexpr uint32_t kSiteReturnsThree = 0x5300C0;   // mov eax,3; ret
constexpr uint32_t kSiteDword = 0x530100;          // 11
constexpr uint32_t kSiteOtherDword = 0x530104;     // 22

// (0) -> the language of Windows' user interface as the game numbers it: 0 English, 1 Italian,
// 2 French, 3 German, 4 Spanish.
constexpr uint32_t kSiteGameLanguage = 0x47EF50;
// (key, language) -> the game's text: "charSelPlayer1Sel" gives "Player 1", "Giocatore 1",
// "Joueur 1", "Spieler 1" or "Jugador 1"; any other key gives the key itself.
constexpr uint32_t kSiteGameText = 0x4E3F00;
constexpr uint32_t kSiteTextData = 0x530400;
