// QuennetPlus in the stand-in game as the launcher installs it: the fix and its proxies beside
// the game, QuennetPlus.dll (and what a test adds) in QuennetFix\mods. The stand-in carries the
// small functions of probe_sites.h; the probe mod, built from the mod's own code, drives that
// code there and writes plus_probe.log.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <regex>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "coop_sites.h"
#include "hud_sites.h"
#include "menu_sites.h"
#include "mod_game_run.h"
#include "plus_test_log.h"
#include "probe_sites.h"
#include "pvp_sites.h"
#include "scene_picture.h"

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace {

using Changes = std::vector<std::pair<uint32_t, uint8_t>>;

void Put(Changes* c, uint32_t address, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) c->push_back({address + static_cast<uint32_t>(i), bytes[i]});
}
void Put32(Changes* c, uint32_t address, uint32_t v) {
  Put(c, address, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                   static_cast<uint8_t>(v >> 24)});
}
void PutText(Changes* c, uint32_t address, const std::string& text) {
  Put(c, address, std::vector<uint8_t>(text.begin(), text.end() + 1));
}
std::vector<uint8_t> Branch(uint8_t opcode, uint32_t at, uint32_t target) {
  uint32_t rel = target - (at + 5);
  return {opcode, static_cast<uint8_t>(rel), static_cast<uint8_t>(rel >> 8), static_cast<uint8_t>(rel >> 16),
          static_cast<uint8_t>(rel >> 24)};
}

// The probe's functions and the game's two text functions, for a stand-in at base 0x400000.
Changes ProbeSites(const StandIn& plain) {
  Changes c;
  Put(&c, kSiteReturnsOne, {0xB8, 1, 0, 0, 0, 0xC3});
  for (uint32_t site : {kSiteCallsAdd10, kSiteCallsAdd10Too}) {
    Put(&c, site, {0xFF, 0x74, 0x24, 0x04});
    Put(&c, site + 4, Branch(0xE8, site + 4, kSiteAdd10));
    Put(&c, site + 9, {0x83, 0xC4, 0x04, 0xC3});
  }
  Put(&c, kSiteJumpsToSeven, Branch(0xE9, kSiteJumpsToSeven, kSiteSeven));
  Put(&c, kSiteAdd10, {0x8B, 0x44, 0x24, 0x04, 0x83, 0xC0, 0x0A, 0xC3});
  Put(&c, kSiteSeven, {0xB8, 7, 0, 0, 0, 0xC3});
  Put(&c, kSiteArgument, {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08, 0x5D, 0xC3});
  Put(&c, kSiteLoadsDword, {0xA1});
  Put32(&c, kSiteLoadsDword + 1, kSiteDword);
  Put(&c, kSiteLoadsDword + 5, {0xC3});
  Put(&c, kSiteReads, {0x8B, 0x44, 0x24, 0x04, 0x8B, 0x00, 0xC3});
  Put(&c, kSiteCallsReads, {0xFF, 0x74, 0x24, 0x04});
  Put(&c, kSiteCallsReads + 4, Branch(0xE8, kSiteCallsReads + 4, kSiteReads));
  Put(&c, kSiteCallsReads + 9, {0x83, 0xC4, 0x04, 0xC3});
  Put(&c, kSiteBreakpoint, {0xCC, 0xB8, 5, 0, 0, 0, 0xC3});
  Put(&c, kSiteCallsBack, {0x8B, 0x44, 0x24, 0x04, 0xFF, 0xD0, 0xC3});
  Put(&c, kSiteReturnsThree, {0xB8, 3, 0, 0, 0, 0xC3});
  Put32(&c, kSiteDword, 11);
  Put32(&c, kSiteOtherDword, 22);

  // Texts: the five "player 1" texts, their table, the key, and what the language function needs.
  const char* players[] = {"Player 1", "Giocatore 1", "Joueur 1", "Spieler 1", "Jugador 1"};
  const uint32_t table = kSiteTextData + 0x80, key = kSiteTextData + 0xA0, kernel = kSiteTextData + 0xC0,
                 function = kSiteTextData + 0xE0;
  for (int i = 0; i < 5; ++i) {
    PutText(&c, kSiteTextData + i * 0x10, players[i]);
    Put32(&c, table + i * 4, kSiteTextData + i * 0x10);
  }
  PutText(&c, key, "charSelPlayer1Sel");
  PutText(&c, kernel, "kernel32.dll");
  PutText(&c, function, "GetUserDefaultUILanguage");

  // Language (0): GetUserDefaultUILanguage's primary language as the game's number.
  Asm l(kSiteGameLanguage);
  l.PushImm(kernel);
  l.CallMem(StandInImportSlot(plain, "KERNEL32.dll", "GetModuleHandleA"));
  l.PushImm(function);
  l.Bytes({0x50});  // push eax
  l.CallMem(StandInImportSlot(plain, "KERNEL32.dll", "GetProcAddress"));
  Asm::Label english = l.NewLabel();
  l.TestEax();
  l.Jcc(Asm::kEqual, english);
  l.Bytes({0xFF, 0xD0, 0x25, 0xFF, 0x03, 0x00, 0x00});  // call eax; and eax,0x3FF
  const std::pair<uint8_t, uint8_t> languages[] = {{0x10, 1}, {0x0C, 2}, {0x07, 3}, {0x0A, 4}};
  for (auto [primary, number] : languages) {
    Asm::Label next = l.NewLabel();
    l.CmpRegImm(Asm::eax, primary);
    l.Jcc(Asm::kNotEqual, next);
    l.MovImm(Asm::eax, number);
    l.Bytes({0xC3});
    l.Bind(next);
  }
  l.Bind(english);
  l.Bytes({0x31, 0xC0, 0xC3});  // xor eax,eax; ret
  l.Finish();
  Put(&c, kSiteGameLanguage, l.code());

  // Text (key, language): the player text for its key, else the key.
  Asm t(kSiteGameText);
  Asm::Label loop = t.NewLabel(), found = t.NewLabel(), missing = t.NewLabel(), first = t.NewLabel();
  t.Bytes({0x56, 0x57, 0x8B, 0x74, 0x24, 0x0C});  // push esi; push edi; mov esi,[esp+12]
  t.MovImm(Asm::edi, key);
  t.Bind(loop);
  t.Bytes({0x8A, 0x06, 0x3A, 0x07});  // mov al,[esi]; cmp al,[edi]
  t.Jcc(Asm::kNotEqual, missing);
  t.Bytes({0x84, 0xC0});  // test al,al
  t.Jcc(Asm::kEqual, found);
  t.Bytes({0x46, 0x47});  // inc esi; inc edi
  t.Jmp(loop);
  t.Bind(found);
  t.Bytes({0x8B, 0x44, 0x24, 0x10, 0x83, 0xF8, 0x04});  // mov eax,[esp+16]; cmp eax,4
  t.Jcc(0x7, first);                                    // ja: English
  t.Bytes({0x8B, 0x04, 0x85});                          // mov eax,[eax*4+table]
  t.U32(table);
  t.Bytes({0x5F, 0x5E, 0xC3});
  t.Bind(first);
  t.MovRegMem(Asm::eax, table);
  t.Bytes({0x5F, 0x5E, 0xC3});
  t.Bind(missing);
  t.Bytes({0x8B, 0x44, 0x24, 0x0C, 0x5F, 0x5E, 0xC3});  // mov eax,[esp+12]; pop edi; pop esi; ret
  t.Finish();
  Put(&c, kSiteGameText, t.code());
  return c;
}

// The game's references into its three sound-bank tables.
const std::pair<uint32_t, uint32_t> kSoundBankReferences[] = {
    {0x465EF4, 0x99D640}, {0x465F4B, 0x99D660}, {0x4662AA, 0x99D660}, {0x4666EA, 0x99D660}, {0x46677C, 0x99D660},
    {0x4668DA, 0x99D660}, {0x465EEC, 0x99D680}, {0x465F41, 0x99D680}, {0x4662B8, 0x99D680}, {0x466483, 0x99D680},
    {0x4664A8, 0x99D680}, {0x4664F4, 0x99D680}, {0x466536, 0x99D680}, {0x46658F, 0x99D680}, {0x4665CF, 0x99D680},
    {0x4666DA, 0x99D680}, {0x46672F, 0x99D680}, {0x4667A6, 0x99D680}, {0x4667DF, 0x99D680}, {0x46688B, 0x99D680},
    {0x4668E8, 0x99D680}, {0x466931, 0x99D680}, {0x46612A, 0x99D684},
};

// The code around the sites the players' records and the screens patch: small functions of the
// game's shape that the probe calls, each reaching its site with the game's arguments. With
// `firstShield` false the first shield site calls elsewhere.
void PlayersSitesInto(Changes* c, bool firstShield = true) {
  // (target, damage, attacker) -> the damage routine, through the two plain call sites.
  for (uint32_t site : {0x4031BCu, 0x43A1A9u}) {
    Put(c, site - 12, {0xFF, 0x74, 0x24, 0x0C, 0xFF, 0x74, 0x24, 0x0C, 0xFF, 0x74, 0x24, 0x0C});
    Put(c, site, Branch(0xE8, site, 0x40CF80));
    Put(c, site + 5, {0x83, 0xC4, 0x0C, 0xC3});
  }
  // (target, damage, attacker, attack record) -> the same, with the record in EDI.
  for (uint32_t site : {0x404D12u, 0x404D5Bu}) {
    Put(c, site - 17, {0x57, 0x8B, 0x7C, 0x24, 0x14, 0xFF, 0x74, 0x24, 0x10, 0xFF, 0x74, 0x24, 0x10, 0xFF, 0x74, 0x24,
                       0x10});
    Put(c, site, Branch(0xE8, site, 0x40CF80));
    Put(c, site + 5, {0x83, 0xC4, 0x0C, 0x5F, 0xC3});
  }
  // The message handler's address pushed at 0x43BA32; the handler and the message routine return.
  Put(c, 0x43BA32, {0x68});
  Put32(c, 0x43BA33, 0x43A080);
  Put(c, 0x43A080, {0x31, 0xC0, 0xC3});
  // (receiver, id, record, flag, sender) -> the message routine through 0x418758.
  Put(c, 0x418744, {0xFF, 0x74, 0x24, 0x14, 0xFF, 0x74, 0x24, 0x14, 0xFF, 0x74, 0x24, 0x14, 0xFF, 0x74, 0x24, 0x14,
                    0xFF, 0x74, 0x24, 0x14});
  Put(c, 0x418758, Branch(0xE8, 0x418758, 0x401780));
  Put(c, 0x41875D, {0x83, 0xC4, 0x14, 0xC3});
  // The shield-break code: functions with a frame whose second argument is the message.
  for (auto [site, target] : {std::pair<uint32_t, uint32_t>{0x41C941, firstShield ? 0x401650u : 0x401660u},
                              {0x421A0C, 0x4016B0}}) {
    Put(c, site - 3, {0x55, 0x8B, 0xEC});
    Put(c, site, Branch(0xE8, site, target));
    Put(c, site + 5, {0x5D, 0xC3});
  }
  // The effect routine (its first eight bytes as the traces expect them) and the tag routine.
  Put(c, 0x401650, {0x83, 0xEC, 0x10, 0x53, 0x8B, 0x5C, 0x24, 0x20, 0x5B, 0x83, 0xC4, 0x10, 0xC3});
  Put(c, 0x45E280, {0xA0, 0xB0, 0x5B, 0x5A, 0x00, 0xC3});
  Put(c, 0x401660, {0xC3});
  Put(c, 0x4016B0, {0xC3});
  // The ladder routine: sets 0x100 in the flags at +0x5E8 of the object's ladder.
  Put(c, 0x45D910, {0x8B, 0x44, 0x24, 0x04, 0x8B, 0x80, 0xB8, 0x00, 0x00, 0x00, 0x85, 0xC0, 0x74, 0x0A, 0x81, 0x88,
                    0xE8, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0xC3});
  // The set-on-fire calls, the first callable as (enemy).
  for (uint32_t site : {0x403111u, 0x405755u, 0x405DA2u, 0x41BDA2u}) Put(c, site, Branch(0xE8, site, 0x41A640));
  Put(c, 0x40310D, {0xFF, 0x74, 0x24, 0x04});
  Put(c, 0x403116, {0x83, 0xC4, 0x04, 0xC3});
  Put(c, 0x41A640, {0xC3});
  Put(c, 0x41FE01, Branch(0xE8, 0x41FE01, 0x401650));
  // An object's owner: the pointer at +0x100 of the object in ECX.
  Put(c, 0x4019E0, {0x8B, 0x81, 0x00, 0x01, 0x00, 0x00, 0xC3});

  // The two hero-choice functions and the level-script command function (returning its first
  // argument).
  for (uint32_t at : {0x47DF00u, 0x47DF20u}) Put(c, at, {0x8B, 0x44, 0x24, 0x04, 0x83, 0xF8, 0xFF, 0xC3});
  Put(c, 0x48ED90, {0x8B, 0x54, 0x24, 0x04, 0x83, 0xEC, 0x24, 0x83, 0xC4, 0x24, 0x89, 0xD0, 0xC3});
  // The sound-bank tables' references and place counts.
  for (const auto& [site, value] : kSoundBankReferences) Put32(c, site, value);
  for (uint32_t site : {0x4662A5u, 0x4662B3u, 0x4668D5u, 0x4668E3u}) Put32(c, site, 7);
  // The audio calls the diagnostics retarget, the audio command function, and a level-script
  // caller of it at 0x45DB30 with its six arguments.
  const std::pair<uint32_t, uint32_t> audioCalls[] = {
      {0x46942A, 0x469750}, {0x46944A, 0x469800}, {0x461C43, 0x462170}, {0x43FEDA, 0x462490}, {0x434FF6, 0x462590}};
  for (const auto& [site, target] : audioCalls) {
    Put(c, site, Branch(0xE8, site, target));
    Put(c, target, {0x31, 0xC0, 0xC3});
  }
  Put(c, 0x461930, {0x83, 0xEC, 0x08, 0x53, 0x8B, 0x5C, 0x24, 0x10, 0x5B, 0x83, 0xC4, 0x08, 0xC3});
  for (uint32_t i = 0; i < 6; ++i) Put(c, 0x45DB30 + 4 * i, {0xFF, 0x74, 0x24, 0x18});
  Put(c, 0x45DB48, Branch(0xE8, 0x45DB48, 0x461930));
  Put(c, 0x45DB4D, {0x83, 0xC4, 0x18, 0xC3});
  // The set-mode function's first instruction; the mode-18 call returns.
  Put(c, 0x47FA20, {0xA1, 0xC0, 0x2A, 0x56, 0x00, 0xC3});
  Put(c, 0x4BCE50, {0xC3});
  // (record, hero) -> hero: the hero-state function.
  Put(c, 0x456210, {0x56, 0x8B, 0x74, 0x24, 0x0C, 0x57, 0x89, 0xF0, 0x5F, 0x5E, 0xC3});
  // The slot byte's setter.
  Put(c, 0x4EA200, {0x8A, 0x44, 0x24, 0x04, 0xA2, 0x75, 0xDC, 0x56, 0x00, 0xC3});
  // The result screen's step keeps step - 2 at 0x5B2100; its two calls count at 0x5B2104 and
  // 0x5B2108.
  Put(c, 0x4F4110, {0xA1, 0xA0, 0x57, 0x8E, 0x00, 0x83, 0xC0, 0xFE, 0xA3, 0x00, 0x21, 0x5B, 0x00, 0xC3});
  Put(c, 0x4F7920, {0xFF, 0x05, 0x04, 0x21, 0x5B, 0x00, 0xC3});
  Put(c, 0x47F9D0, {0xFF, 0x05, 0x08, 0x21, 0x5B, 0x00, 0xC3});
  // (slot) -> 1 when the menu code hears the slot, 0 when it skips it.
  Put(c, 0x4EAA90, {0x53, 0x8A, 0x5C, 0x24, 0x08});
  for (uint32_t at = 0x4EAA95; at < 0x4EAAA0; ++at) Put(c, at, {0x90});
  Put(c, 0x4EAAA0, {0x3A, 0x1D, 0x75, 0xDC, 0x56, 0x00, 0x88, 0x1D, 0x11, 0x21, 0x8E, 0x00});
  Put(c, 0x4EAAAC, {0xB8, 0x01, 0x00, 0x00, 0x00, 0x5B, 0xC3});
  Put(c, 0x4EB25A, {0x31, 0xC0, 0x5B, 0xC3});
  // The setter of the menu's action handler.
  Put(c, 0x4EA1D0, {0x8B, 0x4C, 0x24, 0x04, 0x85, 0xC9, 0xA1, 0x70, 0xDC, 0x56, 0x00, 0xC3});
}

// The co-op sites of the release: the player, model and array pointers, and the code the
// co-op installer checks and changes.
void CoopSitesInto(Changes* c) {
  for (const CoopSite& s : CoopPlayerSites()) Put32(c, s.site, s.value);
  for (const CoopSite& s : CoopModelSites()) Put32(c, s.site, s.value);
  for (const CoopSite& s : CoopArraySites()) Put32(c, s.site, s.value);
  Put(c, 0x47EF80, {0xA1, 0x88, 0x2A, 0x56, 0x00});
  Put(c, 0x442F25, {0xC7, 0x86, 0x90, 0x06, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00});
  Put(c, 0x443014, {0x8A, 0x91, 0x30, 0x18, 0x56, 0x00});
  Put(c, 0x4101D1, {0x83, 0xF9, 0x02});
  Put(c, 0x492AFB, {0x83, 0xFE, 0x02});
  Put(c, 0x4124A8, {0x83, 0xF8, 0x02});
  Put(c, 0x410C65, {0x6A, 0x02, 0xE8});
  Put(c, 0x4432CB, {0x89, 0x15, 0x28, 0x9B, 0x57, 0x00});
  Put(c, 0x445960, {0x56, 0x6A, 0x00, 0xE8, 0x38});
  Put(c, 0x488C20, {0xA1, 0x8C, 0x07, 0x5C, 0x00});
  Put(c, 0x488C60, {0xA1, 0x8C, 0x07, 0x5C, 0x00});
  Put(c, 0x40D110, {0x83, 0xEC, 0x14, 0x8B, 0x15, 0x48, 0x3E, 0x57, 0x00});
  Put(c, 0x417E70, {0x56, 0x57, 0x8B, 0x7C, 0x24, 0x0C});
  const std::pair<uint32_t, uint32_t> calls[] = {
      {0x492B87, 0x492AC0}, {0x434DB9, 0x445A40}, {0x4BEB36, 0x481A50}, {0x4BEBF2, 0x481A50}, {0x4BECBB, 0x481A50},
      {0x4BEDA1, 0x4E0690}, {0x480C6B, 0x47F590}, {0x46FBBA, 0x46F530}, {0x441454, 0x43DCB0}, {0x4AC9BF, 0x4AC670}};
  for (const auto& [site, target] : calls) Put(c, site, Branch(0xE8, site, target));
  // The main menu's action function: its first instruction (mov al,[0x8E2111]), then the rest
  // through a slot, as the finder, the element name and the entry refresh (menu_sites.h).
  Put(c, 0x4EA0F0, {0xA0, 0x11, 0x21, 0x8E, 0x00});
  for (const MenuThunk& t : kMenuThunks) {
    uint32_t at = kMenuSlots + 4 * t.slot;
    Put(c, t.function, {0xFF, 0x25, static_cast<uint8_t>(at), static_cast<uint8_t>(at >> 8),
                        static_cast<uint8_t>(at >> 16), static_cast<uint8_t>(at >> 24)});
  }
  PlayersSitesInto(c);
}

StandInOptions WithProbeSites(StandInOptions o = {}) {
  o.changes = ProbeSites(BuildStandIn(o));
  return o;
}

std::string Hex8(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

// The game ready for the mod: QuennetPlus.dll in the mods folder, and the probe when `probe`
// (its [Probe] section) is given, under `probeName`.
ModGame PrepareWithPlus(const std::string& name, const StandInOptions& options, const char* probe = nullptr,
                        const std::string& probeName = "QuennetPlus_probe.dll") {
  ModGame g = PrepareModGame("plus_" + name, options);
  AddMod(g, "QuennetPlus.dll", "QuennetPlus.dll");
  if (probe) {
    AddMod(g, probeName, "plus_probe.dll");
    WriteText(g.ModsFolder() + "\\" + probeName.substr(0, probeName.size() - 4) + ".ini",
              std::string("[Probe]\r\n") + probe);
  }
  return g;
}

std::vector<std::string> ProbeLog(const ModGame& g) {
  std::vector<std::string> lines;
  for (const std::string& line : PlusLogMessages(g.Path("plus_probe.log")))
    if (line.rfind("probe: ", 0) == 0 || line.rfind("language: ", 0) == 0 || line.rfind("ERROR: ", 0) == 0)
      lines.push_back(line);
  return lines;
}

std::vector<std::string> Names(const std::string& folder, const char* pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((folder + "\\" + pattern).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do names.push_back(data.cFileName);
  while (FindNextFileA(find, &data));
  FindClose(find);
  std::sort(names.begin(), names.end());
  return names;
}

std::string FileLine(const ModGame& g, const char* name) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  SYSTEMTIME t;
  if (!GetFileAttributesExA(g.Path(name).c_str(), GetFileExInfoStandard, &data)) return std::string("file: ") + name + " not present";
  FileTimeToSystemTime(&data.ftLastWriteTime, &t);
  char text[400];
  std::snprintf(text, sizeof text, "file: %s %lu bytes, modified %04d-%02d-%02d", name, data.nFileSizeLow, t.wYear,
                t.wMonth, t.wDay);
  return text;
}

// The language the stand-in speaks: Windows' (this test's) user interface language.
std::string WindowsLanguage() {
  switch (PRIMARYLANGID(GetUserDefaultUILanguage())) {
    case LANG_ITALIAN: return "it";
    case LANG_FRENCH: return "fr";
    case LANG_GERMAN: return "de";
    case LANG_SPANISH: return "es";
    default: return "en";
  }
}

// The stand-in with the co-op sites and the game functions that the co-op heroes, packages,
// lives, character creation and camera need.
StandInOptions CoopHeroesStandIn() {
  StandInOptions o = WithProbeSites();
  CoopSitesInto(&o.changes);
  // The game's table of hero names for its packages.
  const char* const names[] = {"char_vaskel", "char_thessar", "char_korrin", "char_orrick", "char_pellam",
                               "char_caspel", "char_mabry",   "char_hollis", "char_dathen"};
  for (int i = 0; i < 9; ++i) {
    PutText(&o.changes, 0x573800 + 0x20 * i, names[i]);
    Put32(&o.changes, 0x562448 + 4 * i, 0x573800 + 0x20 * i);
  }
  // (list) -> the game's call of its package loader at 0x4BEDA1; the loader keeps the list and
  // its count at 0x573F00.
  Put(&o.changes, 0x4BED9D, {0xFF, 0x74, 0x24, 0x04});
  Put(&o.changes, 0x4BEDA6, {0x83, 0xC4, 0x04, 0xC3});
  Put(&o.changes, 0x4E0690, {0x8B, 0x44, 0x24, 0x04, 0xA3, 0x00, 0x3F, 0x57, 0x00, 0x8B, 0x00, 0xA3, 0x04, 0x3F, 0x57, 0x00, 0xC3});
  // (lives) -> the game's store of the shared lives.
  Put(&o.changes, 0x4432C7, {0x8B, 0x54, 0x24, 0x04});
  Put(&o.changes, 0x4432D1, {0xC3});
  // (character) -> the game's store of player index 1 in a new character.
  Put(&o.changes, 0x442F1F, {0x56, 0x8B, 0x74, 0x24, 0x08, 0x90});
  Put(&o.changes, 0x442F2F, {0x5E, 0xC3});
  // (n) -> the game's creation of the players at 0x492B87; its player creation 0x492AC0 makes,
  // for player two (n = 2), a character: it stamps a scratch one at 0x5B1000 to learn the player
  // index it is making (2 for player three, 3 for player four), makes the character at
  // 0x5B0000 + (index - 2) * 0x800 with that index, and stores it in the player's slot through
  // the pointer site 0x410348 (the third player's slot once redirected).
  Put(&o.changes, 0x492B83, {0xFF, 0x74, 0x24, 0x04});
  Put(&o.changes, 0x492B8C, {0x83, 0xC4, 0x04, 0xC3});
  {
    // At 0x492AC0 a jump to the body, which sits in free code space (the game's function holds
    // pointer sites from 0x492AE3).
    const uint32_t body = 0x530800;
    Put(&o.changes, 0x492AC0, Branch(0xE9, 0x492AC0, body));
    // mov eax,[esp+4]; cmp eax,2; jne done; push 0x5B1000
    std::vector<uint8_t> create = {0x8B, 0x44, 0x24, 0x04, 0x83, 0xF8, 0x02, 0x75, 0x2F, 0x68, 0x00, 0x10, 0x5B, 0x00};
    std::vector<uint8_t> stamp = Branch(0xE8, body + 14, 0x442F1F);
    create.insert(create.end(), stamp.begin(), stamp.end());
    // add esp,4; mov edx,[0x5B1690]; imul eax,edx,0x800; add eax,0x5AF000; push eax
    create.insert(create.end(), {0x83, 0xC4, 0x04, 0x8B, 0x15, 0x90, 0x16, 0x5B, 0x00, 0x69, 0xC2, 0x00, 0x08, 0x00,
                                 0x00, 0x05, 0x00, 0xF0, 0x5A, 0x00, 0x50});
    stamp = Branch(0xE8, body + 40, 0x442F1F);
    create.insert(create.end(), stamp.begin(), stamp.end());
    // pop eax; mov ecx,[0x410348]; mov [ecx+edx*4-8],eax; done: ret
    create.insert(create.end(), {0x58, 0x8B, 0x0D, 0x48, 0x03, 0x41, 0x00, 0x89, 0x44, 0x91, 0xF8, 0xC3});
    Put(&o.changes, body, create);
    Put(&o.changes, 0x410347, {0xA3, 0x74, 0x91, 0x57, 0x00, 0xC3});
  }
  // The camera: the frame call at 0x46FBBA callable on its own, 0x46F530 returning; the edge
  // call at 0x441454 with the caller's two arguments, 0x43DCB0 answering "at the edge"; the
  // camera point of a character (0x4402C0) its position record; 0x401780 counting its calls
  // at 0x5B2004 and keeping its second argument at 0x5B2000.
  Put(&o.changes, 0x46FBBF, {0xC3});
  Put(&o.changes, 0x46F530, {0xC3});
  Put(&o.changes, 0x44144C, {0xFF, 0x74, 0x24, 0x08, 0xFF, 0x74, 0x24, 0x08});
  Put(&o.changes, 0x441459, {0x83, 0xC4, 0x08, 0xC3});
  Put(&o.changes, 0x43DCB0, {0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3});
  // mov eax,[esp+4]; mov ecx,[esp+8]; then the four dwords of [eax+0x30] into [ecx]
  std::vector<uint8_t> point = {0x8B, 0x44, 0x24, 0x04, 0x8B, 0x4C, 0x24, 0x08};
  for (uint8_t i = 0; i < 4; ++i) point.insert(point.end(), {0x8B, 0x50, static_cast<uint8_t>(0x30 + 4 * i), 0x89, 0x51, static_cast<uint8_t>(4 * i)});
  point.push_back(0xC3);
  Put(&o.changes, 0x4402C0, point);
  // mov eax,[esp+8]; mov [0x5B2000],eax; inc dword [0x5B2004]; ret
  Put(&o.changes, 0x401780, {0x8B, 0x44, 0x24, 0x08, 0xA3, 0x00, 0x20, 0x5B, 0x00, 0xFF, 0x05, 0x04, 0x20, 0x5B, 0x00, 0xC3});
  return o;
}

// The HUD's game functions as jumps through the probe's slots, and the code around the sites
// the HUD patches (hud_sites.h).
void HudSitesInto(Changes* c) {
  auto jumpThrough = [](uint32_t slot) {
    uint32_t at = kHudSlots + 4 * slot;
    return std::vector<uint8_t>{0xFF, 0x25, static_cast<uint8_t>(at), static_cast<uint8_t>(at >> 8),
                                static_cast<uint8_t>(at >> 16), static_cast<uint8_t>(at >> 24)};
  };
  auto callThrough = [](uint32_t slot) {
    uint32_t at = kHudSlots + 4 * slot;
    return std::vector<uint8_t>{0xFF, 0x15, static_cast<uint8_t>(at), static_cast<uint8_t>(at >> 8),
                                static_cast<uint8_t>(at >> 16), static_cast<uint8_t>(at >> 24)};
  };
  for (const HudThunk& t : kHudThunks) Put(c, t.function, jumpThrough(t.slot));
  Put(c, 0x4101A0, {0xC3});
  // The element draw function: push esi; mov esi,[esp+8]; then push esi; call [draw]; add esp,4;
  // pop esi; ret.
  Put(c, 0x4FD590, {0x56, 0x8B, 0x74, 0x24, 0x08, 0x56});
  Put(c, 0x4FD596, callThrough(kSlotDraw));
  Put(c, 0x4FD59C, {0x83, 0xC4, 0x04, 0x5E, 0xC3});
  // The box draw: its prologue, then push [ebp+12]; push [ebp+8]; call [box draw]; mov esp,ebp;
  // pop ebp; ret.
  Put(c, 0x4ED4D0, {0x55, 0x8B, 0xEC, 0x83, 0xE4, 0xF0, 0x83, 0xEC, 0x18, 0xFF, 0x75, 0x0C, 0xFF, 0x75, 0x08});
  Put(c, 0x4ED4DF, callThrough(kSlotBoxDraw));
  Put(c, 0x4ED4E5, {0x8B, 0xE5, 0x5D, 0xC3});
  // The box update: push 1; call 0x4101A0; add esp,4; jmp [box update].
  Put(c, 0x4ED240, {0x6A, 0x01});
  Put(c, 0x4ED242, Branch(0xE8, 0x4ED242, 0x4101A0));
  Put(c, 0x4ED247, {0x83, 0xC4, 0x04});
  Put(c, 0x4ED24A, jumpThrough(kSlotBoxUpdate));
  // (record) -> push [esp+4]; call 0x4ED290; add esp,4; ret, at each marker call.
  for (uint32_t entry : kHudMarkerCallers) {
    Put(c, entry, {0xFF, 0x74, 0x24, 0x04});
    Put(c, entry + 4, Branch(0xE8, entry + 4, 0x4ED290));
    Put(c, entry + 9, {0x83, 0xC4, 0x04, 0xC3});
  }
  // (value, point) -> the shift call at 0x4ED5BA.
  Put(c, kHudShiftCaller, {0xFF, 0x74, 0x24, 0x08, 0xFF, 0x74, 0x24, 0x08});
  Put(c, 0x4ED5BA, Branch(0xE8, 0x4ED5BA, 0x4F9D70));
  Put(c, 0x4ED5BF, {0x83, 0xC4, 0x08, 0xC3});
  // (a, b, c) -> the text-string call at 0x4DF65A.
  Put(c, kHudStringCaller, {0xFF, 0x74, 0x24, 0x0C, 0xFF, 0x74, 0x24, 0x0C, 0xFF, 0x74, 0x24, 0x0C});
  Put(c, 0x4DF65A, Branch(0xE8, 0x4DF65A, 0x49C4D0));
  Put(c, 0x4DF65F, {0x83, 0xC4, 0x0C, 0xC3});
  // (nine arguments) -> mov eax,[esp+4]; push [eax+32] ... push [eax]; the letter call at
  // 0x49C853; add esp,36; ret.
  std::vector<uint8_t> letter = {0x8B, 0x44, 0x24, 0x04};
  for (int i = 8; i >= 0; --i) letter.insert(letter.end(), {0xFF, 0x70, static_cast<uint8_t>(4 * i)});
  Put(c, kHudLetterCaller, letter);
  Put(c, 0x49C853, Branch(0xE8, 0x49C853, 0x49CC50));
  Put(c, 0x49C858, {0x83, 0xC4, 0x24, 0xC3});
  // The box float's two readers: mov eax,[0x535FB4]; ret.
  for (uint32_t reader : kHudFloatReaders) {
    Put(c, reader, {0x8B, 0x05});
    Put32(c, reader + 2, 0x535FB4);
    Put(c, reader + 6, {0xC3});
  }
  Put32(c, 0x535FB4, 0x3F000000);  // 0.5
}

// The versus functions as jumps through the probe's slots, the code around the sites the
// versus patches (pvp_sites.h), the map's neighbours and the game's table of object types.
void PvpSitesInto(Changes* c) {
  for (const PvpThunk& t : kPvpThunks) {
    uint32_t at = kPvpSlots + 4 * t.slot;
    Put(c, t.function, {0xFF, 0x25, static_cast<uint8_t>(at), static_cast<uint8_t>(at >> 8),
                        static_cast<uint8_t>(at >> 16), static_cast<uint8_t>(at >> 24)});
  }
  // The melee functions: push ebp; mov ebp,esp; the record into ECX or EAX; jmp to the site;
  // the game's read and compare; the register read as the result; pop ebp; ret.
  struct Melee {
    uint32_t entry, site;
    uint8_t load;
    std::vector<uint8_t> bytes, result;
  } melee[] = {{0x415260, 0x415274, 0x4D, {0x8A, 0x51, 0x02, 0x80, 0xFA, 0x05}, {0x0F, 0xB6, 0xC2}},
               {0x415460, 0x415474, 0x45, {0x8A, 0x48, 0x02, 0x80, 0xF9, 0x05}, {0x0F, 0xB6, 0xC1}},
               {0x415790, 0x4157A6, 0x4D, {0x8A, 0x41, 0x02, 0x3C, 0x05}, {0x0F, 0xB6, 0xC0}}};
  for (const Melee& m : melee) {
    Put(c, m.entry, {0x55, 0x8B, 0xEC, 0x8B, m.load, 0x0C, 0xEB, static_cast<uint8_t>(m.site - (m.entry + 8))});
    Put(c, m.site, m.bytes);
    std::vector<uint8_t> tail = m.result;
    tail.insert(tail.end(), {0x5D, 0xC3});
    Put(c, m.site + static_cast<uint32_t>(m.bytes.size()), tail);
  }
  // The projectile function: push ebx; push edi; shooter into EAX, target into EDI, the sides
  // into CX and BX; the compare of the sides and its three ways out.
  Put(c, 0x454C20, {0x53, 0x57, 0x8B, 0x44, 0x24, 0x0C, 0x8B, 0x7C, 0x24, 0x10, 0x8B, 0x4C, 0x24, 0x14, 0x8B, 0x5C,
                    0x24, 0x18, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90});
  Put(c, 0x454C39, {0x66, 0x3B, 0xCB, 0x74, 0x17});
  for (auto [at, value] : {std::pair<uint32_t, uint8_t>{0x454C3E, 1}, {0x454C55, 2}, {0x454C78, 3}})
    Put(c, at, {0xB8, value, 0, 0, 0, 0x5F, 0x5B, 0xC3});
  // The finishing move's message call with its five arguments.
  std::vector<uint8_t> five;
  for (int i = 0; i < 5; ++i) five.insert(five.end(), {0xFF, 0x74, 0x24, 0x14});
  Put(c, kPvpExecutionEntry, five);
  Put(c, 0x43C697, Branch(0xE8, 0x43C697, 0x401780));
  Put(c, 0x43C69C, {0x83, 0xC4, 0x14, 0xC3});
  // The pointer sites and the entries that call through them; the two method entries.
  auto callThrough = [&](uint32_t entry, uint32_t slot, int args) {
    std::vector<uint8_t> code;
    for (int i = 0; i < args; ++i) code.insert(code.end(), {0xFF, 0x74, 0x24, static_cast<uint8_t>(4 * args)});
    code.insert(code.end(), {0xFF, 0x15, static_cast<uint8_t>(slot), static_cast<uint8_t>(slot >> 8),
                             static_cast<uint8_t>(slot >> 16), static_cast<uint8_t>(slot >> 24), 0x83, 0xC4,
                             static_cast<uint8_t>(4 * args), 0xC3});
    Put(c, entry, code);
  };
  for (int i = 0; i < 10; ++i) {
    Put32(c, kPvpDwordSites[i], kPvpDwordValues[i]);
    callThrough(kPvpDwordEntries + 32 * static_cast<uint32_t>(i), kPvpDwordSites[i], 2);
  }
  Put32(c, kPvpFallSlot, 0x434ED0);
  Put32(c, kPvpUpdateSlot, 0x434D80);
  callThrough(kPvpFallEntry, kPvpFallSlot, 3);
  callThrough(kPvpUpdateEntry, kPvpUpdateSlot, 3);
  // Calls at the map and creation sites, each with an entry that pushes its arguments before it.
  auto callAt = [&](uint32_t site, uint32_t target, int args) {
    std::vector<uint8_t> code;
    for (int i = 0; i < args; ++i) code.insert(code.end(), {0xFF, 0x74, 0x24, static_cast<uint8_t>(4 * args)});
    Put(c, site - 4 * static_cast<uint32_t>(args), code);
    Put(c, site, Branch(0xE8, site, target));
    if (args)
      Put(c, site + 5, {0x83, 0xC4, static_cast<uint8_t>(4 * args), 0xC3});
    else
      Put(c, site + 5, {0xC3});
  };
  for (uint32_t site : kPvpPlaceSites) callAt(site, 0x4F11A0, 1);
  for (uint32_t site : kPvpTwinSites) callAt(site, 0x482230, 2);
  callAt(kPvpMoveSite, 0x4F16A0, 1);
  callAt(kPvpOpenSite, 0x4F1590, 0);
  for (uint32_t site : kPvpCreateSites) callAt(site, 0x412140, 2);
  // The map: a row of places 0 .. 9 to the right (512) and left (256); up (64) from 3 leads to
  // 12, 13 and back to 12; the values of each place at 0x540D88 and 0x540D8C.
  for (int p = 0; p < 28; ++p) {
    int32_t left = p > 0 && p <= 9 ? p - 1 : p, right = p < 9 ? p + 1 : p;
    Put32(c, 0x540B80 + 16 * p, static_cast<uint32_t>(left));
    Put32(c, 0x540B80 + 16 * p + 4, static_cast<uint32_t>(right));
    Put32(c, 0x540B80 + 16 * p + 8, static_cast<uint32_t>(p == 3 ? 12 : p == 12 ? 13 : p == 13 ? 12 : p));
    Put32(c, 0x540B80 + 16 * p + 12, static_cast<uint32_t>(p));
    Put32(c, 0x540D88 + 8 * p, 0x1000 + static_cast<uint32_t>(p));
    Put32(c, 0x540D8C + 8 * p, 0x2000 + static_cast<uint32_t>(p));
  }
}

// What VersusInstall logs on a stand-in without the versus sites.
std::vector<std::string> VersusLinesWithoutSites() {
  std::vector<std::string> l;
  auto dword = [&](uint32_t site, uint32_t value) {
    l.push_back("ERROR: " + Hex8(site) + " holds 00000000 instead of " + Hex8(value) + ", patch skipped");
  };
  auto call = [&](uint32_t site, uint32_t target) {
    l.push_back("ERROR: no call to " + Hex8(target) + " at " + Hex8(site) + ", patch skipped");
  };
  dword(0x56142C, 0x434ED0);
  dword(0x561428, 0x434D80);
  for (uint32_t site : {0x415274u, 0x415474u, 0x4157A6u}) l.push_back("ERROR: unexpected bytes at " + Hex8(site) + ", patch skipped");
  for (int i = 0; i < 7; ++i) dword(kPvpDwordSites[i], kPvpDwordValues[i]);
  call(0x43C697, 0x401780);
  l.push_back("ERROR: unexpected bytes at 00454C39, detour skipped");
  for (int i = 7; i < 10; ++i) dword(kPvpDwordSites[i], kPvpDwordValues[i]);
  l.push_back("pvp: versus mode patches (Versus entry in the main menu), 2 lives each: NOT completely installed");
  l.push_back("pvp: timed games get up after 5 s; after a versus game straight to the map (no score screens)");
  for (uint32_t site : kPvpPlaceSites) call(site, 0x4F11A0);
  for (uint32_t site : kPvpTwinSites) call(site, 0x482230);
  call(kPvpMoveSite, 0x4F16A0);
  call(kPvpOpenSite, 0x4F1590);
  l.push_back("pvp: map with the arenas only (Ashen Gate, Barbican, Iron Gate) in versus games: NOT completely installed");
  for (uint32_t site : kPvpCreateSites) call(site, 0x412140);
  l.push_back("pvp: versus games with the heroes only (no enemies created): NOT completely installed");
  return l;
}

const char* const kPatchLines[] = {
    "probe: bytes match 1, returns 2",
    "ERROR: unexpected bytes at 00530000, patch skipped",
    "probe: bytes mismatch 0, returns 2",
    "ERROR: no expected bytes for the game's 005300C0, patch skipped",
    "probe: bytes unchecked 0, returns 3",
    "ERROR: no expected bytes for the game's 005300C0, patch skipped",
    "probe: jump unchecked 0, returns 3",
    "probe: call retarget 1, opcode E8, returns 1500",
    "probe: jump retarget 1, opcode E9, returns 70",
    "ERROR: no call to 00530050 at 00530034, patch skipped",
    "probe: call mismatch 0, returns 15",
    "probe: detour 1, returns 42, sixth byte 08",
    "ERROR: unexpected bytes at 00530050, detour skipped",
    "probe: detour mismatch 0, returns 7",
    "probe: dword 1, returns 22",
    "ERROR: 00530071 holds 00530104 instead of 12345678, patch skipped",
    "probe: dword mismatch 0, returns 22",
};

const char* const kGuardLines[] = {
    "probe: guarded fault 0 returned 0",
    "probe: guarded fault 1 returned 0",
    "probe: guarded fault 2 returned 0",
    "probe: guarded fault 3 returned 0",
    "probe: guarded fault 4 returned 0",
    "probe: breakpoint at 005300A0 passed on, the guarded call returned 1 with 5",
    "probe: exception E06D7363 reached the frame above (0), the guarded call returned 0",
    "probe: exception chain as before 1",
};

}  // namespace

TEST(PlusGame, StartsReportsAndPatchesTheGame) {
  ModGame g = PrepareWithPlus("main", WithProbeSites(), "Patches=1\r\nGuards=1\r\nLog=1\r\nIni=1\r\n");
  AddMod(g, "QuennetPlus2.dll", "QuennetPlus.dll");  // a second copy
  // An older [Coop3] counts where [Coop] lacks a key.
  WriteText(g.Path("QuennetPlus.ini"), "[Log]\r\nKeep=3\r\n[Coop3]\r\nEnabled=0\r\nInput=3\r\nPad=0\r\nPadName=Pad of Coop3\r\n"
                                       "HudX=" + std::string(100, '9') + "\r\n[Coop]\r\nInput=1\r\n");
  // Five earlier sessions of each log (one of them is this one's for QuennetPlus), and ten
  // backups of the players file, which has changed since the last.
  const std::string logs = g.Path("QuennetPlus_logs");
  CreateDirectoryA(logs.c_str(), nullptr);
  for (int i = 1; i <= 5; ++i) {
    std::string stamp = "2001-01-0" + std::to_string(i) + "_00-00-00";
    if (i <= 4) WriteText(logs + "\\QuennetPlus_" + stamp + ".log", "old\n");
    WriteText(logs + "\\QuennetFix_" + stamp + ".log", "old\n");
  }
  for (int i = 1; i <= 10; ++i)
    WriteText(logs + "\\QuennetPlus_players_2001-02-" + (i < 10 ? "0" : "") + std::to_string(i) + "_00-00-00.ini",
              "[Names]\r\nKnown=old\r\n");
  const std::string players = "[Names]\r\nKnown=Anna|Ben\r\n";
  WriteText(g.Path("QuennetPlus_players.ini"), players);
  RunModGame(g);
  ASSERT_TRUE(g.done);
  EXPECT_NE(g.report.direct3D, 0u);  // the game went on

  // The fix loaded both copies and the probe; the second copy stood aside, through the fix's log too.
  std::vector<std::string> fix = LinesAfter(g.FixLog(), "mods: ");
  const std::vector<std::string> fixExpected = {
      "mods: loaded external mod 'QuennetPlus.dll' and ran its ModInit",
      "QuennetPlus 1.4.0 (Lanthorn mod): QuennetPlus 1.4.0, the Lanthorn mod is already at work in this game, this "
      "copy changes nothing",
      "mods: loaded external mod 'QuennetPlus2.dll' and ran its ModInit",
      "mods: loaded external mod 'QuennetPlus_probe.dll' and ran its ModInit",
      "mods: 3 external code mod(s) started with ModInit from QuennetFix\\mods\\"};
  ASSERT_FALSE(fix.empty());
  EXPECT_EQ(fix.back(), "unloading");
  // The loader's lines end with its summary; the game's own Direct3D lines follow.
  auto summary = std::find_if(fix.begin(), fix.end(), [](const std::string& l) {
    return l.rfind("mods: ", 0) == 0 && l.find("code mod(s) started") != std::string::npos;
  });
  if (summary != fix.end()) fix.erase(summary + 1, fix.end());
  EXPECT_EQ(fix, fixExpected);

  // QuennetPlus.log, and the same lines in this session's file.
  const std::string mainLog = g.Path("QuennetPlus.log");
  std::vector<std::string> log = PlusLogMessages(mainLog);
  std::vector<std::string> sessions = Names(logs, "QuennetPlus_2*.log");
  ASSERT_EQ(sessions.size(), 3u);  // Keep=3: the two oldest of five are gone
  EXPECT_EQ(sessions[0], "QuennetPlus_2001-01-03_00-00-00.log");
  EXPECT_EQ(sessions[1], "QuennetPlus_2001-01-04_00-00-00.log");
  const std::string stamp = sessions[2].substr(12, sessions[2].size() - 16);
  EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d)"))) << stamp;
  EXPECT_EQ(ReadText(logs + "\\" + sessions[2]), ReadText(mainLog));

  ASSERT_GE(log.size(), 19u);
  const std::string mods = g.folder + "\\QuennetFix\\mods\\";
  const std::vector<std::string> start = {
      "QuennetPlus 1.4.0",
      "game folder: " + g.folder,
      "started as the Lanthorn mod: " + mods + "QuennetPlus.dll",
  };
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 3), start);
  EXPECT_TRUE(std::regex_match(log[3], std::regex(R"(session start \d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << log[3];
  EXPECT_TRUE(std::regex_match(log[4], std::regex(R"(system: Wine/Proton \S+ \(reports Windows \d+\.\d+ build \d+\), \d+ logical CPUs)")))
      << log[4];
  std::vector<std::string> reports = {
      FileLine(g, "QuennetFix.dll"),
      "file: SDL3.dll not present",
      FileLine(g, "d3d8.dll"),
      FileLine(g, "dinput8.dll"),
      "file: DivxMediaLib_orig.dll not present",
      FileLine(g, "QuennetFix\\mods\\QuennetPlus.dll"),
      "log: detail 0, keep 3 session files (0 = all)",
      "statistics: copied to QuennetPlus_logs\\QuennetPlus_players_" + stamp +
          ".ini (1 older copies removed, the newest 10 kept)",
      // A HudX too large for a number keeps its default.
      "ini: [Coop] Enabled=0 Hero=-1 Input=1 Pad=0 PadName=Pad of Coop3 Hud=1 HudX=0.00 HudY=-0.72",
      // The stand-in has no text functions: the game's letters stay as they are.
      "ERROR: no call to 0049CC50 at 0049C853, patch skipped",
      "texts: NOT drawn in one go (the game's code is not the expected one)",
      // Nor the hero-choice functions and the level-script function.
      "ERROR: unexpected bytes at 0047DF00, detour skipped",
      "ERROR: unexpected bytes at 0047DF20, detour skipped",
      "ERROR: unexpected bytes at 0048ED90, detour skipped",
      "hero choice and script hooks: NOT installed",
      "audio diagnostics: off ([Diag] AudioLog=0)",
      "co-op with 3 or 4 players is off ([Coop] Enabled=0)",  // from [Coop3]
  };
  // The plain stand-in holds none of the versus sites: each patch skipped with its line.
  const std::vector<std::string> versus = VersusLinesWithoutSites();
  reports.insert(reports.end(), versus.begin(), versus.end());
  reports.push_back("another copy of QuennetPlus started too, the Lanthorn mod 1.4.0 (" + mods +
                    "QuennetPlus2.dll): it changes nothing, QuennetPlus 1.4.0, the Lanthorn mod is at work");
  const long startLines = 5 + static_cast<long>(reports.size());
  ASSERT_GE(log.size(), static_cast<size_t>(startLines));
  EXPECT_EQ(std::vector<std::string>(log.begin() + 5, log.begin() + startLines), reports);
  EXPECT_NE(reports[0].find(" bytes, modified "), std::string::npos);

  // Then what the probe made happen: three crash reports of the five faults in the game's code,
  // a long line cut to 1022 bytes, 200 lines from four threads; the session's end.
  std::vector<std::string> rest(log.begin() + startLines, log.end());
  ASSERT_GE(rest.size(), 9u + 1 + 200 + 2);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rest[i * 3], "CRASH at 00530084 (read 00000010)");
    EXPECT_TRUE(std::regex_match(rest[i * 3 + 1], std::regex(R"(    eax=00000010 ebx=[0-9A-F]{8} .* esp=[0-9A-F]{8})")))
        << rest[i * 3 + 1];
    // The game's own call; the rest of the stack is the mods' and the fix's.
    EXPECT_EQ(rest[i * 3 + 2], "    callers: 00530099(+0)");
  }
  EXPECT_EQ(rest[9], std::string(1006, 'm'));
  std::set<std::string> threadLines;
  for (size_t i = 10; i < rest.size() - 2; ++i) threadLines.insert(rest[i]);
  EXPECT_EQ(threadLines.size(), 200u);
  EXPECT_EQ(rest.size(), 9u + 1 + 200 + 2);
  for (const std::string& line : threadLines)
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(probe thread [0-3] line \d{1,2})"))) << line;
  EXPECT_TRUE(std::regex_match(rest[rest.size() - 2], std::regex(R"(session end after 0 min \d+ s)"))) << rest[rest.size() - 2];
  const std::string fixCopy = logs + "\\QuennetFix_" + stamp + ".log";
  EXPECT_EQ(rest.back(), "log: copy of QuennetFix.log: " + fixCopy);
  std::string raw = ReadText(mainLog);
  size_t at = raw.find(std::string(1006, 'm'));
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(raw.find('\n', at) - raw.rfind('\n', at), 1022u);  // 1022 bytes from its first to its line break

  // The copy of the fix's log, made when the game ended: the whole log, up to its last line;
  // the earlier copies kept as Keep says (pruned at the start).
  EXPECT_TRUE(FileExists(fixCopy));
  EXPECT_EQ(ReadText(fixCopy), ReadText(g.Path("QuennetFix.log")));
  EXPECT_EQ(LogMessages(fixCopy).back(), "unloading");
  EXPECT_EQ(Names(logs, "QuennetFix_*.log"),
            (std::vector<std::string>{"QuennetFix_2001-01-03_00-00-00.log", "QuennetFix_2001-01-04_00-00-00.log",
                                      "QuennetFix_2001-01-05_00-00-00.log", "QuennetFix_" + stamp + ".log"}));
  // The players file's backups: the oldest of ten gone, the new copy the file as it is.
  std::vector<std::string> backups = Names(logs, "QuennetPlus_players_*.ini");
  ASSERT_EQ(backups.size(), 10u);
  EXPECT_EQ(backups[0], "QuennetPlus_players_2001-02-02_00-00-00.ini");
  EXPECT_EQ(backups.back(), "QuennetPlus_players_" + stamp + ".ini");
  EXPECT_EQ(ReadText(logs + "\\" + backups.back()), players);

  // The probe's own log: the patch helpers and guarded calls on the game's code.
  std::vector<std::string> expected(std::begin(kPatchLines), std::end(kPatchLines));
  expected.insert(expected.end(), std::begin(kGuardLines), std::end(kGuardLines));
  expected.push_back("probe: QuennetPlusLog found");
  expected.push_back("probe: Enabled=0 Input=1 Pad=0 Hero=auto PadName=Pad of Coop3 HudX=63 characters");
  expected.push_back("probe: written 1, read back -7");
  EXPECT_EQ(ProbeLog(g), expected);
}

TEST(PlusGame, AutoLanguageIsTheGamesWhichSpeaksWindowsLanguage) {
  // Run once as the test's Windows language is, and once more by CTest under Italian.
  ModGame g = PrepareWithPlus("language_auto", WithProbeSites(), "Language=1\r\n");
  RunModGame(g);
  ASSERT_TRUE(g.done);
  const std::string code = WindowsLanguage();
  struct Expected {
    const char* code;
    const char* playerText;
    const char* coop;
    const char* pvp;
    const char* winner;
    const char* lives;
    const char* knockDown;
  };
  const Expected table[] = {
      {"en", "Player 1", "Co-op", "Versus", "Player 2 wins: Thessar", "-2 lives", "Anna downs Korrin"},
      {"it", "Giocatore 1", "Cooperativo", "Sfida", "Vince il giocatore 2: Thessar", "-2 vite", "Anna abbatte Korrin"},
      {"fr", "Joueur 1", "Cooperatif", "Defi", "Le joueur 2 gagne : Thessar", "-2 vies", "Anna abat Korrin"},
      {"de", "Spieler 1", "Koop", "Duell", "Spieler 2 gewinnt: Thessar", "-2 Leben", "Anna streckt Korrin nieder"},
      {"es", "Jugador 1", "Cooperativo", "Desafio", "Gana el jugador 2: Thessar", "-2 vidas", "Anna derriba a Korrin"}};
  const Expected* e = &table[0];
  for (const Expected& row : table)
    if (code == row.code) e = &row;
  std::string player = e->playerText;
  player.back() = '3';  // the game's own text with the player's number
  const std::vector<std::string> lines = {
      std::string("language: ") + e->code + " (recognised from the game's text \"" + e->playerText + "\")",
      std::string("probe: code ") + e->code,
      std::string("probe: Coop=") + e->coop,
      std::string("probe: Pvp=") + e->pvp,
      "probe: Player=" + player,
      std::string("probe: Winner=") + e->winner,
      std::string("probe: Lives=") + e->lives,
      std::string("probe: KnockDown=") + e->knockDown,
      "probe: beyond=[]",
      "probe: game text of another key=[someOtherKey]",
  };
  EXPECT_EQ(ProbeLog(g), lines);
}

TEST(PlusGame, LanguageFromTheFileWithOverridesAndAnOlderProxy) {
  // French from the file, even where the game has its own text. A DivxMediaLib proxy of an
  // older QuennetPlus is loaded (by the probe, which starts first): this copy stands aside.
  {
    ModGame g = PrepareWithPlus("language_fr", WithProbeSites(), "Load=DivxMediaLib_orig.dll\r\nLanguage=1\r\n",
                                "AAA_probe.dll");
    CopyFileA((BinDir() + "test_notmod.dll").c_str(), g.Path("DivxMediaLib_orig.dll").c_str(), FALSE);
    WriteText(g.Path("QuennetPlus.ini"), "[General]\r\nLanguage = FR \r\n");
    RunModGame(g);
    ASSERT_TRUE(g.done);
    const std::vector<std::string> lines = {
        "language: fr (from QuennetPlus.ini)",
        "probe: code fr",
        "probe: Coop=Cooperatif",
        "probe: Pvp=Defi",
        "probe: Player=Joueur 3",
        "probe: Winner=Le joueur 2 gagne : Thessar",
        "probe: Lives=-2 vies",
        "probe: KnockDown=Anna abat Korrin",
        "probe: beyond=[]",
        "probe: game text of another key=[someOtherKey]",
    };
    EXPECT_EQ(ProbeLog(g), lines);
    EXPECT_FALSE(FileExists(g.Path("QuennetPlus.log")));
    std::vector<std::string> fix = g.FixLog();
    EXPECT_NE(std::find(fix.begin(), fix.end(),
                        "QuennetPlus 1.4.0 (Lanthorn mod): a DivxMediaLib.dll proxy (QuennetPlus 1.2.1 or older) is "
                        "already at work in this game, this copy changes nothing"),
              fix.end());
  }
  // A code no row has: English, with that code's overrides from a file with broken lines.
  {
    ModGame g = PrepareWithPlus("language_xx", WithProbeSites(), "Language=1\r\n");
    WriteText(g.Path("QuennetPlus.ini"), "[General]\r\nLanguage=xx\r\n");
    WriteText(g.Path("QuennetPlus.lang.ini"),
              "[xx]\r\nCoop=Mod {label}{n}!\r\nWinner={hero} for {label} ({n})\r\nLives=" + std::string(300, 'L') +
                  "\r\nthis line has no equals sign\r\n=a value without a key\r\nKnockDown\r\n"
                  "Pvp=\r\n[de]\r\nPlayer=Deutsch {n}\r\n\x01\x02\xFF garbage\r\n");
    RunModGame(g);
    ASSERT_TRUE(g.done);
    const std::vector<std::string> lines = {
        "language: xx (from QuennetPlus.ini)",
        "probe: code xx",
        "probe: Coop=Mod 0!",
        "probe: Pvp=Versus",
        "probe: Player=Player 3",
        "probe: Winner=Thessar for Anna (2)",
        "probe: Lives=" + std::string(159, 'L'),
        "probe: KnockDown=Anna downs Korrin",
        "probe: beyond=[]",
        "probe: game text of another key=[someOtherKey]",
    };
    EXPECT_EQ(ProbeLog(g), lines);
  }
}

TEST(PlusGame, DamagedSettingsAndAnotherRelease) {
  // Another release of the game (its time stamp), a settings file full of damage, and a claim
  // inherited from another process.
  StandInOptions other;
  other.timeDateStamp = 0x40000000;
  ModGame g = PrepareWithPlus("damaged", WithProbeSites(other), "Language=1\r\nClaim=1\r\n");
  std::string junk = "\xEF\xBB\xBF[Log\r\nKeep=abc\r\n[Log]\r\nKeep=abc\r\nDetail=\r\nStatsBackups=-5\r\n" +
                     std::string(5000, 'z') + "\r\n\x01\x02\x03=\xFE\r\n[General]\r\nLanguage=\r\n[Coop]\r\nEnabled=x\r\n";
  WriteText(g.Path("QuennetPlus.ini"), junk);
  WriteText(g.Path("QuennetPlus_players.ini"), "[Names]\r\n");
  // The session names of the next half minute are taken, without and with "_2".
  const std::string logs = g.Path("QuennetPlus_logs");
  CreateDirectoryA(logs.c_str(), nullptr);
  SYSTEMTIME now;
  GetLocalTime(&now);
  FILETIME start;
  SystemTimeToFileTime(&now, &start);
  for (int second = 0; second < 30; ++second) {
    ULARGE_INTEGER t = {{start.dwLowDateTime, start.dwHighDateTime}};
    t.QuadPart += second * 10000000ull;
    FILETIME ft = {t.LowPart, t.HighPart};
    SYSTEMTIME st;
    FileTimeToSystemTime(&ft, &st);
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d_%02d-%02d-%02d", st.wYear, st.wMonth, st.wDay, st.wHour,
                  st.wMinute, st.wSecond);
    for (const char* suffix : {"", "_2"}) WriteText(logs + "\\QuennetPlus_" + stamp + suffix + ".log", "taken\n");
  }
  RunModGame(g, {"QUENNETPLUS_ACTIVE=1|C:\\elsewhere\\QuennetPlus.dll|QuennetPlus 1.3.0, the Lanthorn mod"});
  ASSERT_TRUE(g.done);
  std::vector<std::string> log = PlusLogMessages(g.Path("QuennetPlus.log"));
  ASSERT_GE(log.size(), 13u);
  EXPECT_EQ(log[0], "QuennetPlus 1.4.0");
  const std::vector<std::string> tail = {"log: detail 0, keep 0 session files (0 = all)",
                                         "quennet.exe not recognised (version 1.0, 1,703,936 bytes, is required): "
                                         "nothing was changed"};
  EXPECT_EQ(std::vector<std::string>(log.begin() + 11, log.begin() + 13), tail);  // no statistics line, no installer
  EXPECT_TRUE(std::regex_match(log[log.size() - 2], std::regex(R"(session end after 0 min \d+ s)")));
  // This session's name is the first free one; the copy of the fix's log has it too.
  EXPECT_TRUE(std::regex_match(log.back(), std::regex(R"(log: copy of QuennetFix\.log: .*\\QuennetPlus_logs\\QuennetFix_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d_3\.log)")))
      << log.back();
  // The probe: the claim is this copy's now; no language chosen (an empty value is "auto", and
  // this game's texts are not asked), so English throughout.
  std::vector<std::string> probe = ProbeLog(g);
  ASSERT_EQ(probe.size(), 10u) << ::testing::PrintToString(probe);
  EXPECT_EQ(probe[0], "probe: code en");
  EXPECT_EQ(probe[2], "probe: Pvp=Versus");
  EXPECT_EQ(probe[3], "probe: Player=Player 3");
  EXPECT_EQ(probe[8], "probe: game text of another key=[]");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(probe[9], m, std::regex(R"(probe: claim (\d+)\|(.*)\|QuennetPlus 1\.4\.0, the Lanthorn mod)")))
      << probe[9];
  EXPECT_NE(m[1], "1");
  EXPECT_EQ(m[2], g.folder + "\\QuennetFix\\mods\\QuennetPlus.dll");
}

namespace {

// What the probe read back at each co-op site.
std::map<uint32_t, uint32_t> CoopSiteValues(const ModGame& g) {
  static const std::regex line(R"(probe: co-op site ([0-9A-F]{8}) holds ([0-9A-F]{8}))");
  std::map<uint32_t, uint32_t> values;
  std::smatch m;
  for (const std::string& l : PlusLogMessages(g.Path("plus_probe.log")))
    if (std::regex_match(l, m, line)) values[std::stoul(m[1], nullptr, 16)] = std::stoul(m[2], nullptr, 16);
  return values;
}

bool Logged(const std::vector<std::string>& log, const std::string& line) {
  return std::find(log.begin(), log.end(), line) != log.end();
}

}  // namespace

TEST(PlusGame, CoopOnTheReleaseSites) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, uint8_t>> extra;  // changes after the release's bytes
  } cases[] = {
      {"coop_all", {}},
      {"coop_part", {{0x410C65, 0x6B}}},
      {"coop_none", {{0x4124B4, 0x6D}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandInOptions o = WithProbeSites();
    CoopSitesInto(&o.changes);
    for (const auto& change : c.extra) o.changes.push_back(change);
    ModGame g = PrepareWithPlus(c.name, o, "CoopSites=1\r\n");
    RunModGame(g);
    ASSERT_TRUE(g.done);
    std::vector<std::string> log = PlusLogMessages(g.Path("QuennetPlus.log"));
    std::map<uint32_t, uint32_t> values = CoopSiteValues(g);
    ASSERT_EQ(values.size(), 75u);
    if (std::string(c.name) == "coop_none") {
      EXPECT_TRUE(Logged(log, "co-op: the game's code is not what was expected, nothing was changed"));
      for (const auto& list : {CoopPlayerSites(), CoopModelSites(), CoopArraySites()})
        for (const CoopSite& s : list) EXPECT_EQ(values[s.site], s.site == 0x4124B4 ? 0x57916Du : s.value) << Hex8(s.site);
      continue;
    }
    static const std::regex done(
        R"(co-op with 3 or 4 players: (installed|installed IN PART, see errors above) \(players at ([0-9A-F]{8}), models at ([0-9A-F]{8}), third player's controls from slot 2\))");
    std::smatch m;
    auto it = std::find_if(log.begin(), log.end(), [&](const std::string& l) { return std::regex_match(l, m, done); });
    ASSERT_NE(it, log.end());
    std::regex_match(*it, m, done);
    bool all = std::string(c.name) == "coop_all";
    EXPECT_EQ(m[1], all ? "installed" : "installed IN PART, see errors above");
    EXPECT_EQ(Logged(log, "ERROR: unexpected bytes at 00410C65, patch skipped"), !all);
    uint32_t players = std::stoul(m[2], nullptr, 16), models = std::stoul(m[3], nullptr, 16);
    for (const CoopSite& s : CoopPlayerSites()) EXPECT_EQ(values[s.site], players + (s.value - 0x57916C)) << Hex8(s.site);
    for (const CoopSite& s : CoopModelSites()) EXPECT_EQ(values[s.site], models + (s.value - 0x99CE40)) << Hex8(s.site);
    // Every array's sites point at the same offsets of one new block of four entries.
    std::map<uint32_t, std::set<uint32_t>> blocks;
    for (const CoopSite& s : CoopArraySites())
      for (const CoopArray& a : CoopArrays())
        if (s.value >= a.start && s.value < a.start + 2 * a.entry) blocks[a.start].insert(values[s.site] - (s.value - a.start));
    ASSERT_EQ(blocks.size(), 7u);
    for (const auto& [start, bases] : blocks) {
      EXPECT_EQ(bases.size(), 1u) << Hex8(start);
      EXPECT_NE(*bases.begin(), start) << Hex8(start);
    }
    EXPECT_TRUE(Logged(log, "hero of the extra players in index-based functions (experience, kills): active"));
  }
}

TEST(PlusGame, KeyboardControlsInTheGamesSettingsFile) {
  ModGame g = PrepareWithPlus("coop_keys", WithProbeSites(), "");
  const std::string keys = "[input1]\r\nmap=Mine\r\n[input_KB_BASE_1]\r\nup=200\r\ndown=208\r\n";
  struct Folder {
    const char* name;
    const char* file;
    const char* text;  // null: no file
    bool readOnly;
  } folders[] = {
      {"keys", "Quennet.ini", nullptr, false},      {"nokeys", "Quennet.ini", "[input1]\r\nmap=Mine\r\n", false},
      {"missing", "Quennet.ini", nullptr, false},   {"locked", "Quennet.ini", nullptr, true},
      {"other", "Other.ini", nullptr, false},
  };
  std::string paths;
  std::vector<std::string> files;
  for (const Folder& f : folders) {
    CreateDirectoryA(g.Path(f.name).c_str(), nullptr);
    std::string path = g.Path(std::string(f.name) + "\\" + f.file);
    files.push_back(path);
    if (std::string(f.name) != "missing") WriteText(path, f.text ? f.text : keys);
    if (f.readOnly) SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
    paths += path + "|";
  }
  paths += files[0];  // the first file once more: its sections are there now
  WriteText(g.ModsFolder() + "\\QuennetPlus_probe.ini", "[Probe]\r\nKeyboard=" + paths + "\r\n");
  AddMod(g, "QuennetPlus_probe.dll", "plus_probe.dll");
  RunModGame(g);
  ASSERT_TRUE(g.done);
  std::vector<std::string> log;
  for (const std::string& l : PlusLogMessages(g.Path("plus_probe.log")))
    if (l.rfind("co-op: ", 0) == 0 || l.rfind("probe: settings file", 0) == 0) log.push_back(l);
  for (const std::string& path : files) SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);

  const std::string& ok = files[0];
  const std::vector<std::string> expected = {
      "probe: settings file " + ok,
      "co-op: wrote [input2] (keyboard) in " + ok,
      "co-op: [input_KB_BASE_2] copied from [input_KB_BASE_1] (16 bytes)",
      "co-op: wrote [input3] (keyboard) in " + ok,
      "co-op: [input_KB_BASE_3] copied from [input_KB_BASE_1] (16 bytes)",
      "probe: settings file " + files[1],
      "co-op: wrote [input2] (keyboard) in " + files[1],
      "co-op: [input_KB_BASE_1] missing, player 3 has no keys",
      "co-op: wrote [input3] (keyboard) in " + files[1],
      "co-op: [input_KB_BASE_1] missing, player 4 has no keys",
      "probe: settings file " + files[2],
      "co-op: the game's settings file is not an existing Quennet.ini, no keyboard controls written for player 3",
      "co-op: the game's settings file is not an existing Quennet.ini, no keyboard controls written for player 4",
      "probe: settings file " + files[3],
      "co-op: " + files[3] + " is read-only, no keyboard controls written for player 3",
      "co-op: " + files[3] + " is read-only, no keyboard controls written for player 4",
      "probe: settings file " + files[4],
      "co-op: the game's settings file is not an existing Quennet.ini, no keyboard controls written for player 3",
      "co-op: the game's settings file is not an existing Quennet.ini, no keyboard controls written for player 4",
      "probe: settings file " + ok,
  };
  EXPECT_EQ(log, expected);

  // The written file, and the copy made before its first change.
  char value[64];
  GetPrivateProfileStringA("input2", "map", "", value, sizeof value, ok.c_str());
  EXPECT_STREQ(value, "QuennetDefault");
  GetPrivateProfileStringA("input3", "mode", "", value, sizeof value, ok.c_str());
  EXPECT_STREQ(value, "KB");
  GetPrivateProfileStringA("input_KB_BASE_3", "down", "", value, sizeof value, ok.c_str());
  EXPECT_STREQ(value, "208");
  GetPrivateProfileStringA("input1", "map", "", value, sizeof value, ok.c_str());
  EXPECT_STREQ(value, "Mine");
  EXPECT_EQ(ReadText(ok + ".QuennetPlus.bak"), keys);
  EXPECT_EQ(ReadText(files[1] + ".QuennetPlus.bak"), folders[1].text);
  // Nothing else written or made.
  EXPECT_EQ(ReadText(files[3]), keys);
  EXPECT_EQ(ReadText(files[4]), keys);
  EXPECT_EQ(GetFileAttributesA(files[2].c_str()), INVALID_FILE_ATTRIBUTES);
  for (size_t i = 2; i < files.size(); ++i)
    EXPECT_EQ(GetFileAttributesA((files[i] + ".QuennetPlus.bak").c_str()), INVALID_FILE_ATTRIBUTES) << files[i];
}

// The main menu of the game's layout in the probe, its finder and action function in the
// stand-in: the entries' places and texts, the counts on left and right, what the game gets.
TEST(PlusGame, MainMenuEntriesInTheStandIn) {
  StandInOptions o = CoopHeroesStandIn();
  ModGame g = PrepareModGame("plus_menu", o);
  AddMod(g, "QuennetPlus_probe.dll", "plus_probe.dll");
  WriteText(g.ModsFolder() + "\\QuennetPlus_probe.ini", "[Probe]\r\nCoopHeroes=1\r\nMenu=1\r\n");
  WriteText(g.Path("QuennetPlus.ini"),
            "[Coop]\r\nPlayers=3\r\n[PvP]\r\nEnabled=1\r\n[Players]\r\nEnabled=1\r\nAskWhoPlays=0\r\n");
  RunModGame(g);
  ASSERT_TRUE(g.done);
  std::vector<std::string> log;
  for (const std::string& l : PlusLogMessages(g.Path("plus_probe.log")))
    if (l.rfind("main menu: ", 0) == 0 || l.rfind("probe: menu", 0) == 0 || l.rfind("ERROR", 0) == 0) log.push_back(l);
  auto has = [&](const std::string& line) { return Logged(log, line); };
  EXPECT_FALSE(has("main menu: choice of the number of players NOT installed"));
  for (const std::string& l : log) EXPECT_EQ(l.find("004EA0F0"), std::string::npos) << l;
  EXPECT_TRUE(
      has("main menu: Co-op with 3 players, Versus with 2 (left/right on the entry; teams and enemies in [PvP])"));
  // Versus right under Co-op, Players under Versus, the entries between one place down; the
  // labels show the entries' texts (name, row, text, visible).
  EXPECT_TRUE(has("main menu: Versus moved under Co-op (2 entries moved down one place; positions 190 220 160)"));
  EXPECT_TRUE(has("main menu: Players entry placed under Versus (3 entries moved down by 30)"));
  EXPECT_TRUE(has("probe: menu shown: Single 100 \"Single\" 1, Coop 130 \"@Co-op: 4 players\" 1, Online 160 "
                  "\"@Versus: 2 players\" 1, PlayTrailer 190 \"@Covenry\" 1, Load 220 \"Load\" 1, Options 250 "
                  "\"Options\" 1, Exit 310 \"Exit\" 1"));
  // Right on 4 and left on 2 stay with the mod and are kept in [Coop] Players.
  EXPECT_TRUE(has("probe: menu: right on 4 gives 2, [Coop] Players=2"));
  EXPECT_TRUE(has("probe: menu: left on 2 gives 4, [Coop] Players=4"));
  // What reaches the game's function: Versus as a confirm on Co-op with the pad's slot, the
  // other entries and actions as they are.
  std::vector<std::string> got;
  for (const std::string& l : log)
    if (l.rfind("probe: menu: the game got ", 0) == 0) got.push_back(l.substr(26));
  const std::vector<std::string> expected = {"7 on MainMenuScreen.Coop, slot 1", "7 on MainMenuScreen.Single, slot 0",
                                             "2 on MainMenuScreen.Load, slot 0", "4 on MainMenuScreen.Coop, slot 0"};
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(has("main menu: confirmed Versus with 2 players"));
  // Leaving the main menu gives the labels their own texts back.
  EXPECT_TRUE(has("probe: menu left: Single 100 \"Single\" 1, Coop 130 \"Coop\" 1, Online 160 \"Online\" 1, "
                  "PlayTrailer 190 \"PlayTrailer\" 1, Load 220 \"Load\" 1, Options 250 \"Options\" 1, Exit 310 "
                  "\"Exit\" 1"));
}

TEST(PlusGame, CoopHeroesPackagesAndLivesInTheStandIn) {
  StandInOptions o = CoopHeroesStandIn();
  ModGame g = PrepareModGame("plus_coop_heroes", o);
  AddMod(g, "QuennetPlus_probe.dll", "plus_probe.dll");
  WriteText(g.ModsFolder() + "\\QuennetPlus_probe.ini", "[Probe]\r\nCoopHeroes=1\r\nStuck=1\r\n");
  RunModGame(g);
  ASSERT_TRUE(g.done);
  std::vector<std::string> log;
  for (const std::string& l : PlusLogMessages(g.Path("plus_probe.log")))
    if (l.rfind("co-op", 0) == 0 || l.rfind("probe: ", 0) == 0 || l.rfind("    ", 0) == 0) log.push_back(l);
  auto has = [&](const std::string& line) { return Logged(log, line); };
  EXPECT_TRUE(has("probe: co-op installed 1"));
  // Korrin, Thessar and ally Vaskel: player three is Orrick, placed before the level's package.
  EXPECT_TRUE(has("co-op: player 3 is Orrick (Data/Player/char_orrickw), 5 packages"));
  EXPECT_TRUE(has("co-op with 3 players: Korrin and Thessar, allies 0 -1 -1"));
  EXPECT_TRUE(has("    package 3: Data/Player/char_orrickw"));
  // Eight packages: the ally's gives way; without one the third player stays out.
  EXPECT_TRUE(has("co-op: package list full, ally 0 (Vaskel) removed"));
  EXPECT_TRUE(has("co-op: package list full (8), player 3 not loaded"));
  std::vector<std::string> loads;
  for (const std::string& l : log)
    if (l.rfind("probe: the game loaded ", 0) == 0) loads.push_back(l.substr(0, l.find(" from ")) + l.substr(l.find(", the last")));
  const std::vector<std::string> expectedLoads = {
      // One more shared life with player three in the level.
      "probe: the game loaded 5 packages, the last Data/Level/ash01.lvl, first ally 0, shared lives 4",
      "probe: the game loaded 8 packages, the last Data/Level/brb01.lvl, first ally -1, shared lives 4",
      "probe: the game loaded 8 packages, the last Data/Level/irn01.lvl, first ally 0, shared lives 3",
  };
  EXPECT_EQ(loads, expectedLoads);
  // A character the game creates for itself is player 2's.
  EXPECT_TRUE(has("probe: player index 1"));
  // Player three created as the game's player two, with its own identifier and key.
  EXPECT_TRUE(has("co-op: Orrick (player 3) is created next to player 2"));
  EXPECT_TRUE(has("co-op: player identifiers -1 7 7"));
  EXPECT_TRUE(has("co-op: identifier of player 3 changed to 4103"));
  EXPECT_TRUE(has("co-op: key of player 3 shared with 1 entities, changed to 31"));
  EXPECT_EQ(std::count(log.begin(), log.end(), "co-op: entity list unreadable"), 2);
  EXPECT_EQ(std::count(log.begin(), log.end(), "probe: created player index 2 identifier 4103 key 31, slot 3 1"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "probe: created player index 2 identifier 4103 key 5, slot 3 1"), 2);
  // Four players: two more shared lives, player four's own index and, on a clash, an identifier
  // two blocks above player two's.
  EXPECT_TRUE(has("co-op: player 4 is Pellam (Data/Player/char_pellamw), 6 packages"));
  EXPECT_TRUE(has("probe: four players: 6 packages, the last Data/Level/ash01.lvl, shared lives 5"));
  EXPECT_TRUE(has("co-op: Pellam (player 4) is created next to player 2"));
  EXPECT_TRUE(has("co-op: identifier of player 4 changed to 8199"));
  EXPECT_TRUE(has("probe: four players: player 3 index 2 identifier 4103, player 4 index 3 identifier 8199, slots 1 1"));
  // Stuck at the frame's edge: moved next to its nearest teammate only when that one is 8 units
  // or more away, only after 1.5 s still, not when just standing, and not when truly moving.
  EXPECT_TRUE(has("co-op: player 3 was stuck outside the camera frame (at 10.0), brought back next to a teammate"));
  EXPECT_TRUE(has("probe: stuck teammate at 10: moves 1 (argument 98), player 3 at (1.00, 2.50, 1.00) (1.00, 2.50, 1.00) "
                  "(1.00, 2.50, 1.00) (1.00, 2.50, 1.00)"));
  EXPECT_TRUE(has("probe: stuck teammate at 7: moves 1 (argument 98), player 3 at (7.00, 0.00, 0.00) (7.00, 0.00, 0.00) "
                  "(7.00, 0.00, 0.00) (7.00, 0.00, 0.00)"));
  EXPECT_TRUE(has("probe: stuck standing in the frame: moves 1 (argument 98), player 3 at (20.00, 0.00, 0.00) "
                  "(20.00, 0.00, 0.00) (20.00, 0.00, 0.00) (20.00, 0.00, 0.00)"));
  EXPECT_TRUE(has("probe: stuck stepping 0.20: moved after 1.5 s"));
  EXPECT_TRUE(has("probe: stuck stepping 0.31: not moved"));
  // The two points farthest apart framed: players three and four.
  EXPECT_TRUE(has("probe: camera points (5, 0, 0) (-6, 0, 0), moves 2"));

  // [Coop] Camera=0: nobody is moved and the game's two camera points stay as they are.
  ModGame off = PrepareModGame("plus_coop_camera_off", o);
  AddMod(off, "QuennetPlus_probe.dll", "plus_probe.dll");
  WriteText(off.ModsFolder() + "\\QuennetPlus_probe.ini", "[Probe]\r\nCoopHeroes=1\r\nStuck=1\r\n");
  WriteText(off.Path("QuennetPlus.ini"), "[Coop]\r\nCamera=0\r\n");
  RunModGame(off);
  ASSERT_TRUE(off.done);
  log.clear();
  for (const std::string& l : PlusLogMessages(off.Path("plus_probe.log")))
    if (l.rfind("co-op", 0) == 0 || l.rfind("probe: ", 0) == 0) log.push_back(l);
  EXPECT_TRUE(has("probe: co-op installed 1"));
  EXPECT_TRUE(has("co-op: camera frames only players 1 and 2 ([Coop] Camera=0)"));
  EXPECT_TRUE(has("probe: stuck teammate at 10: moves 0 (argument 0), player 3 at (10.00, 0.00, 0.00) (10.00, 0.00, 0.00) "
                  "(10.00, 0.00, 0.00) (10.00, 0.00, 0.00)"));
  EXPECT_TRUE(has("probe: stuck stepping 0.20: not moved"));
  EXPECT_TRUE(has("probe: camera points (0, 0, 0) (1, 0, 0), moves 0"));
  for (const std::string& l : log) EXPECT_EQ(l.find("was stuck outside the camera frame"), std::string::npos) << l;
}

TEST(PlusGame, VersusSettingsOfTextAndBeyondTheIntegers) {
  // Text and 2^31 where numbers belong: each setting falls back as its range says, the teams
  // setting is reported, and neither the settings file nor anything else is written.
  ModGame g = PrepareWithPlus("pvp_bad", WithProbeSites(), "Versus=1\r\n");
  const std::string ini =
      "[PvP]\r\nLives=many\r\nTime=2147483648\r\nRounds=2147483648\r\nTeam1=one and two\r\n"
      "TimedRespawn=2147483648\r\nCheerEvery=often\r\n";
  WriteText(g.Path("QuennetPlus.ini"), ini);
  const std::string probeIni = ReadText(g.ModsFolder() + "\\QuennetPlus_probe.ini");
  const std::vector<std::string> before = Names(g.folder, "*"), modsBefore = Names(g.ModsFolder(), "*");
  RunModGame(g);
  ASSERT_TRUE(g.done);
  for (const std::string& name : {std::string("QuennetPlus.log"), std::string("plus_probe.log")}) {
    SCOPED_TRACE(name);
    std::vector<std::string> log = PlusLogMessages(g.Path(name));
    EXPECT_TRUE(Logged(log, "pvp: [PvP] Team1=0 is not two players (12, 13, 14...): players 1 and 2 are team 1"));
    EXPECT_TRUE(Logged(log, "pvp: timed games get up after 5 s; after a versus game straight to the map (no score screens)"));
  }
  EXPECT_TRUE(Logged(ProbeLog(g), "probe: pvp lives 1, minutes 3, rounds 1, respawn 5, factor 2.00"));
  EXPECT_EQ(ReadText(g.Path("QuennetPlus.ini")), ini);
  EXPECT_EQ(ReadText(g.ModsFolder() + "\\QuennetPlus_probe.ini"), probeIni);
  // Only the logs and the fix's own settings of a first start are new.
  std::vector<std::string> added;
  for (const std::string& name : Names(g.folder, "*"))
    if (std::find(before.begin(), before.end(), name) == before.end()) added.push_back(name);
  for (const std::string& name : added)
    EXPECT_TRUE(name.size() > 4 && name.substr(name.size() - 4) == ".log" || name == "QuennetPlus_logs" ||
                name == "QuennetFix.ini")
        << name;
  EXPECT_EQ(Names(g.ModsFolder(), "*"), modsBefore);
}

namespace {

// The stand-in with the co-op heroes (players three and four created as Orrick and Pellam) and
// the HUD's functions; the probe lays out the HUD's trees and draws them.
std::vector<std::string> HudRun(const std::string& name, const std::string& ini, const std::string& players = "") {
  StandInOptions o = CoopHeroesStandIn();
  HudSitesInto(&o.changes);
  ModGame g = PrepareModGame("plus_hud_" + name, o);
  AddMod(g, "QuennetPlus_probe.dll", "plus_probe.dll");
  WriteText(g.ModsFolder() + "\\QuennetPlus_probe.ini", "[Probe]\r\nCoopHeroes=1\r\nHud=1\r\n");
  WriteText(g.Path("QuennetPlus.ini"), ini);
  if (!players.empty()) WriteText(g.Path("QuennetPlus_players.ini"), players);
  RunModGame(g);
  EXPECT_TRUE(g.done);
  std::vector<std::string> log;
  for (const std::string& l : PlusLogMessages(g.Path("plus_probe.log")))
    if (l.rfind("probe: ", 0) == 0 || l.rfind("HUD", 0) == 0 || l.rfind("texts: ", 0) == 0 || l.rfind("ERROR", 0) == 0)
      log.push_back(l);
  return log;
}

}  // namespace

// The elements the probe logged as drawn for `what`.
std::vector<std::string> HudDrawn(const std::vector<std::string>& log, const std::string& what) {
  std::vector<std::string> lines;
  for (const std::string& l : log)
    if (l.rfind("probe: " + what + ": ", 0) == 0) lines.push_back(l.substr(9 + what.size()));
  return lines;
}

// A drawn element as the probe logs it, without the fields a case does not look at.
std::string DrawnAt(const std::string& line) { return line.substr(0, line.find(" scale (")); }

TEST(PlusGame, HudElementsBoxesMarkersAndTexts) {
  std::vector<std::string> log = HudRun("shifted", "[Coop]\r\nHudScale=1.5\r\n");
  auto has = [&](const std::string& line) { return Logged(log, line); };
  auto drawn = [&](const std::string& what) { return HudDrawn(log, what); };
  EXPECT_TRUE(has("HUD of the extra players: active (boxes shifted, scale 0.66)"));
  EXPECT_TRUE(has("texts: the mod's texts drawn in one go"));
  EXPECT_TRUE(has("probe: Direct3D 8 device 1"));  // Wine's, through the fix
  // Every HUD site as expected (the stand-in has no input poll for the pads).
  for (const std::string& l : log)
    if (l != "ERROR: no call to 004AAC10 at 004ABE67, patch skipped") EXPECT_EQ(l.rfind("ERROR", 0), std::string::npos) << l;

  // The caption that styles the mod's texts: "Kills" and "kills" found, none without the words
  // (and then no text of the mod is drawn).
  EXPECT_TRUE(has("probe: caption \"Kills\": found 1, a name drawn 1 times"));
  EXPECT_TRUE(has("probe: caption \"3 kills\": found 1, a name drawn 1 times"));
  EXPECT_TRUE(has("probe: caption \"Score\": found 0, a name drawn 0 times"));
  // 4 letters of 40 pixels at 0.5: 80 pixels, 80 / 512 of the screen; the text object's fields
  // put back. Without a font: 0.0115 x 0.5 a letter.
  EXPECT_TRUE(has("probe: width of Anna at 0.5: 0.1563, text object 1 2 3"));
  EXPECT_TRUE(has("probe: width without a font: 0.0230"));
  // A row 1.9 times too wide (three texts of 0.3125 and two gaps of 0.014 for 0.5): shrunk once
  // to 0.6, centred on 0.5 as measured after the shrink, team colours 1 and 3 in the order
  // red, blue, green.
  const std::vector<std::string> row = {
      "copy \"@AAAA\" at (0.210, 0.100) scale (0.60, 0.60) offset (0.00, 0.00) screen (1.00, 1.00) colour (0.00, 0.00, "
      "0.00) size 1.00 factor 1.00 float 0.5 visible 1",
      "copy \"@BBBB\" at (0.406, 0.100) scale (0.60, 0.60) offset (0.00, 0.00) screen (1.00, 1.00) colour (0.50, 0.25, "
      "0.43) size 1.00 factor 1.00 float 0.5 visible 1",
      "copy \"@CCCC\" at (0.602, 0.100) scale (0.60, 0.60) offset (0.00, 0.00) screen (1.00, 1.00) colour (0.31, 0.31, "
      "0.31) size 1.00 factor 1.00 float 0.5 visible 1"};
  EXPECT_EQ(drawn("row"), row);
  // Snapshots go back only into the tree they came from.
  EXPECT_TRUE(has("probe: snapshot of 4: written back 1, caption visible 1 red 0.00"));
  EXPECT_TRUE(has("probe: snapshot written back with fewer elements 0, into another tree 0, caption visible 0"));
  EXPECT_TRUE(has("probe: children 0 -> 0, 300 -> 0, out of reach -> 0; a loop: 160 states, 96 in its subtree, caption 0"));

  // Player 3's box on player 2's: its own kill count kept apart, its hero's element shown, 0.72
  // higher; player 4's on player 1's; player 2's box as it was.
  EXPECT_TRUE(has("probe: heroes of players 3 and 4: 3 4"));
  EXPECT_TRUE(has("probe: after the updates player 2's box shows @2"));
  EXPECT_TRUE(has("probe: box point (0.25, -0.22)"));  // player 3's box drawn by the game: shifted
  EXPECT_TRUE(has("probe: box point (0.25, 0.50)"));
  std::vector<std::string> frame;
  for (const std::string& l : drawn("frame")) frame.push_back(DrawnAt(l) + l.substr(l.find(" offset")));
  auto element = [](const char* name, const char* text, const char* at, const char* offset, const char* f, int visible) {
    return std::string(name) + " \"" + text + "\" at " + at + " offset " + offset +
           " screen (1.00, 1.00) colour (0.00, 0.00, 0.00) size 1.00 factor 1.00 float " + f + " visible " +
           std::to_string(visible);
  };
  const char* home = "(0.00, 0.00)";
  const char* up = "(0.00, -0.72)";
  const std::vector<std::string> expectedFrame = {
      element("box1", "", "(0.000, 0.800)", home, "0.5", 1),
      element("caption1", "Kills", "(300.000, 0.500)", home, "0.5", 1),
      element("box2", "", "(0.500, 0.800)", home, "0.5", 1),
      element("caption2", "Kills", "(300.000, 0.500)", home, "0.5", 1),
      element("count2", "@2", "(0.600, 0.850)", home, "0.5", 1),
      element("hero17", "", "(0.700, 0.850)", home, "0.5", 0),
      element("box2", "", "(0.500, 0.800)", up, "-10.0", 1),
      element("caption2", "Kills", "(300.000, 0.500)", up, "-10.0", 1),
      element("count2", "@7", "(0.600, 0.850)", up, "-10.0", 1),
      element("hero17", "", "(0.700, 0.850)", up, "-10.0", 1),
      element("box1", "", "(0.000, 0.800)", up, "-10.0", 1),
      element("caption1", "Kills", "(300.000, 0.500)", up, "-10.0", 1)};
  EXPECT_EQ(frame, expectedFrame);
  EXPECT_TRUE(has("probe: boxes given to the game 2"));
  // A new level's tree: player 3's box first shows what the tree holds (player 2's count), then
  // its own again after its update.
  EXPECT_TRUE(has("probe: a new level's box: counts drawn @2 @2 @2 @7"));
  // Without player 4 only player 3's box is added.
  std::vector<std::string> three = drawn("three players");
  ASSERT_EQ(three.size(), 10u);
  EXPECT_EQ(DrawnAt(three[9]), "hero17 \"\" at (0.700, 0.850)");

  // Markers: only player 2's brings those of players 3 and 4, below their heads (0.1 above the
  // characters), reduced and coloured, labelled "@g3" and "@g4" without names; a head the
  // camera does not see has none.
  EXPECT_TRUE(has("probe: marker calls given to the game 1"));
  EXPECT_EQ(drawn("marker 1 alone").size(), 1u);
  std::vector<std::string> markers;
  for (const std::string& l : drawn("marker 2")) markers.push_back(DrawnAt(l) + l.substr(l.find(" colour")));
  const std::vector<std::string> expectedMarkers = {
      "marker2 \"\" at (0.600, 0.300) colour (0.00, 0.00, 0.00) size 1.00 factor 1.00 float 0.5 visible 1",
      "copy \"\" at (0.250, 0.506) colour (0.12, 0.65, 0.12) size 0.38 factor 0.62 float 0.5 visible 1",
      "copy \"@g3\" at (0.250, 0.475) colour (0.00, 0.00, 0.00) size 1.00 factor 1.00 float 0.5 visible 1",
      "copy \"\" at (0.650, 0.706) colour (0.50, 0.75, 0.50) size 0.38 factor 0.62 float 0.5 visible 1",
      "copy \"@g4\" at (0.650, 0.675) colour (0.00, 0.00, 0.00) size 1.00 factor 1.00 float 0.5 visible 1"};
  EXPECT_EQ(markers, expectedMarkers);
  std::vector<std::string> unseen = drawn("marker 2, player 4 unseen");
  ASSERT_EQ(unseen.size(), 3u);
  EXPECT_EQ(DrawnAt(unseen[2]), "copy \"@g3\" at (0.250, 0.475)");

  // Player 3 waiting to respawn: no box of its own, the seconds from 10 down to 0 where its box
  // would be (the stand-in has no text for the respawn label).
  for (int t = 100; t <= 111; ++t) {
    int seconds = t <= 110 ? 110 - t : 0;
    EXPECT_TRUE(has("probe: waiting at " + std::to_string(t) + ": \"@ " + std::to_string(seconds) +
                    "\" at (0.675, 0.115) offset (0.00, 0.00)")) << t;
    EXPECT_TRUE(has("probe: waiting at " + std::to_string(t) + ": 7 drawn")) << t;
  }

  // Texts drawn in one go: 600 letters of the mod's in two draws of 512 and 88 letters; the
  // colour's red and blue bytes exchanged; positions snapped to the 640 x 480 pixels but in
  // screen mode 8; the game's own texts letter by letter.
  EXPECT_TRUE(has("probe: 600 letters of the mod's: 2 draws, letters one at a time 0"));
  EXPECT_TRUE(has("probe: draw from 12, 1024 triangles"));
  EXPECT_TRUE(has("probe: draw from 12, 176 triangles"));
  EXPECT_TRUE(has("probe: draws Direct3D 8 refused 0"));
  char snapped[200];
  std::snprintf(snapped, sizeof snapped, "probe: screen mode 0: first vertex (%.5f, 0.20000) colour 800000FF uv (0.50, 0.75), second x %.5f",
                std::rint(0.1235 * 640) / 640, std::rint(0.1235 * 640) / 640 + 0.01);
  EXPECT_TRUE(has(snapped)) << snapped;
  EXPECT_TRUE(has("probe: screen mode 8: first vertex (0.12350, 0.20000) colour 800000FF uv (0.50, 0.75), second x 0.13350"));
  EXPECT_TRUE(has("probe: the game's own text of 4 letters: 0 draws, letters one at a time 4"));
}

TEST(PlusGame, HudRowOfReducedBoxesAndEveryTextInOneGo) {
  std::vector<std::string> log = HudRun("row", "[Coop]\r\nHudRow=1\r\nHudScale=0.5\r\n[General]\r\nFastText=2\r\n");
  auto has = [&](const std::string& line) { return Logged(log, line); };
  EXPECT_TRUE(has("HUD of the extra players: active (row of reduced boxes at the bottom, scale 0.50)"));
  EXPECT_TRUE(has("texts: every text drawn in one go ([General] FastText=2)"));
  // Four boxes side by side at quarters of the screen, three at thirds: each root at y 0 with
  // the screen scaled by 0.5 and moved down by 0.5, its elements' places halved (300 pixels
  // stay pixels: 150), player 3's own kill count and hero element in its box.
  auto places = [](const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& l : lines) {
      EXPECT_NE(l.find("offset (0.00, 0.50) screen (0.50, 0.50)"), std::string::npos) << l;
      out.push_back(DrawnAt(l) + (l.find("visible 0") != std::string::npos ? " hidden" : ""));
    }
    return out;
  };
  auto box = [](const char* root, const char* x, bool withPlayerThree) {
    if (std::strcmp(root, "box1") == 0)
      return std::vector<std::string>{std::string("box1 \"\" at (") + x + ", 0.000)", "caption1 \"Kills\" at (150.000, 0.250)"};
    return std::vector<std::string>{std::string("box2 \"\" at (") + x + ", 0.000)", "caption2 \"Kills\" at (150.000, 0.250)",
                                    withPlayerThree ? "count2 \"@7\" at (0.300, 0.425)" : "count2 \"@2\" at (0.300, 0.425)",
                                    withPlayerThree ? "hero17 \"\" at (0.350, 0.425)" : "hero17 \"\" at (0.350, 0.425) hidden"};
  };
  auto join = [](std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  EXPECT_EQ(places(HudDrawn(log, "frame")), join({box("box1", "0.000", false), box("box2", "0.250", false),
                                                  box("box2", "0.500", true), box("box1", "0.750", false)}));
  EXPECT_EQ(places(HudDrawn(log, "three players")),
            join({box("box1", "0.000", false), box("box2", "0.333", false), box("box2", "0.667", true)}));
  // In the row the game draws every box itself: no shift of the box's point.
  EXPECT_TRUE(has("probe: box point (0.25, 0.50)"));
  EXPECT_FALSE(has("probe: box point (0.25, -0.22)"));
  // Every text in one go: the game's own as well.
  EXPECT_TRUE(has("probe: the game's own text of 4 letters: 1 draws, letters one at a time 0"));

  // HudScale 0.2 (and 1.5 in the test above) is 0.66; FastText=0 draws every letter alone.
  // With names, players 1 and 2 have theirs over their reduced markers, players 3 and 4 theirs
  // as the markers' labels, and all four beside their boxes.
  log = HudRun("letters", "[Coop]\r\nHudScale=0.2\r\n[General]\r\nFastText=0\r\n[Players]\r\nHudNames=1\r\n",
               "[Names]\r\nP1=Bo\r\nP2=Cy\r\nP3=Di\r\nP4=Ed\r\n");
  EXPECT_TRUE(has("HUD of the extra players: active (boxes shifted, scale 0.66)"));
  EXPECT_TRUE(has("texts: drawn a letter at a time, as the game does ([General] FastText=0)"));
  EXPECT_TRUE(has("probe: 600 letters of the mod's: 0 draws, letters one at a time 600"));
  EXPECT_TRUE(has("probe: the game's own text of 4 letters: 0 draws, letters one at a time 4"));
  auto at = [](const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& l : lines) out.push_back(l.substr(0, l.find(" screen (")) + l.substr(l.find(" size")));
    return out;
  };
  const std::vector<std::string> one = {
      "copy \"\" at (0.200, 0.331) scale (0.00, 0.00) offset (0.00, 0.00) size 0.38 factor 0.62 float 0.5 visible 1",
      "copy \"@Bo\" at (0.200, 0.300) scale (0.80, 0.80) offset (0.00, 0.00) size 1.00 factor 1.00 float 0.5 visible 1"};
  EXPECT_EQ(at(HudDrawn(log, "marker 1 alone")), one);
  std::vector<std::string> two = at(HudDrawn(log, "marker 2"));
  ASSERT_EQ(two.size(), 6u);
  EXPECT_EQ(two[1], "copy \"@Cy\" at (0.600, 0.300) scale (0.80, 0.80) offset (0.00, 0.00) size 1.00 factor 1.00 float 0.5 visible 1");
  EXPECT_EQ(two[3], "copy \"@Di\" at (0.250, 0.475) scale (0.80, 0.80) offset (0.00, 0.00) size 1.00 factor 1.00 float 0.5 visible 1");
  EXPECT_EQ(two[5], "copy \"@Ed\" at (0.650, 0.675) scale (0.80, 0.80) offset (0.00, 0.00) size 1.00 factor 1.00 float 0.5 visible 1");
  std::vector<std::string> names;
  for (const std::string& l : at(HudDrawn(log, "frame")))
    if (l.rfind("copy", 0) == 0) names.push_back(l.substr(0, l.find(" size")));
  const std::vector<std::string> expectedNames = {
      "copy \"@Bo\" at (0.165, 0.790) scale (0.80, 0.80) offset (0.00, 0.00)",
      "copy \"@Cy\" at (0.675, 0.790) scale (0.80, 0.80) offset (0.00, 0.00)",
      "copy \"@Di\" at (0.675, 0.070) scale (0.80, 0.80) offset (0.00, 0.00)",
      "copy \"@Ed\" at (0.165, 0.070) scale (0.80, 0.80) offset (0.00, 0.00)"};
  EXPECT_EQ(names, expectedNames);
  std::vector<std::string> over = at(HudDrawn(log, "marker 1 over the box"));
  ASSERT_EQ(over.size(), 1u);
  EXPECT_EQ(over[0], "copy \"\" at (0.200, 0.881) scale (0.00, 0.00) offset (0.00, 0.00) size 0.38 factor 0.62 float 0.5 visible 1");
}

// A benchmark, not run by the tests (--gtest_also_run_disabled_tests): 2,000 letters a frame on
// Wine's Direct3D 8, drawn a letter at a time and in one go in the same run.
TEST(PlusGame, DISABLED_BenchFastText) {
  StandInOptions o = WithProbeSites();
  HudSitesInto(&o.changes);
  ModGame g = PrepareModGame("plus_bench_text", o);
  AddMod(g, "QuennetPlus_probe.dll", "plus_probe.dll");
  WriteText(g.ModsFolder() + "\\QuennetPlus_probe.ini", "[Probe]\r\nBenchFastText=1\r\n");
  RunModGame(g);
  EXPECT_TRUE(g.done);
  for (const std::string& l : PlusLogMessages(g.Path("plus_probe.log")))
    if (l.rfind("bench: ", 0) == 0 || l.rfind("texts: ", 0) == 0) std::printf("%s\n", l.c_str());
}

namespace {

// The HUD run with the versus part after it, on the stand-in with the versus sites.
std::vector<std::string> PvpRun(const std::string& name, const std::string& ini, const char* part = "Pvp") {
  StandInOptions o = CoopHeroesStandIn();
  HudSitesInto(&o.changes);
  PvpSitesInto(&o.changes);
  ModGame g = PrepareModGame("plus_pvp_" + name, o);
  AddMod(g, "QuennetPlus_probe.dll", "plus_probe.dll");
  WriteText(g.ModsFolder() + "\\QuennetPlus_probe.ini",
            std::string("[Probe]\r\nCoopHeroes=1\r\nHud=1\r\n") + part + "=1\r\n");
  WriteText(g.Path("QuennetPlus.ini"), ini);
  RunModGame(g);
  EXPECT_TRUE(g.done);
  std::vector<std::string> log;
  bool versus = false;
  for (const std::string& l : PlusLogMessages(g.Path("plus_probe.log"))) {
    versus |= l.rfind("pvp: ", 0) == 0;
    if (versus && (l.rfind("probe: ", 0) == 0 || l.rfind("pvp: ", 0) == 0 || l.rfind("hud: ", 0) == 0 ||
                   l.rfind("fall: ", 0) == 0 || l.rfind("ERROR", 0) == 0 || l.rfind("CRASH", 0) == 0))
      log.push_back(l);
  }
  return log;
}

std::vector<std::string> ProbeLogOf(const ModGame& g) { return PlusLogMessages(g.Path("plus_probe.log")); }

std::string ReadTextFile(const std::string& path) {
  std::string text;
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return "<missing>";
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(f, buffer, sizeof buffer, &got, nullptr) && got) text.append(buffer, got);
  CloseHandle(f);
  return text;
}

std::string ProfileOf(const ModGame& g, const char* file, const char* section, const char* key) {
  char value[256];
  GetPrivateProfileStringA(section, key, "<none>", value, sizeof value, g.Path(file).c_str());
  return value;
}

bool LoggedPart(const std::vector<std::string>& log, const std::string& part) {
  return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

}  // namespace

TEST(PlusGame, VersusPatchesAndDisplaysInTheStandIn) {
  std::string many;
  for (int i = 0; i < 17; ++i) many += (i ? ";" : "") + std::to_string(i) + " 0 0";
  std::string longValue;
  for (int i = 0; i < 834; ++i) longValue += "1 0 0+";
  std::vector<std::string> log = PvpRun("all", "[PvP]\r\nCheer_brb01=5 1 0;6 1 0\r\nMusic_brb01=3 4 5+1 2+6 7 8\r\n"
                                               "Cheer_many=" + many + "\r\nCheer_nan=1 2 3 nan inf -nan\r\nCheer_long=" +
                                               longValue + "\r\n");
  auto has = [&](const std::string& line) { return Logged(log, line); };
  for (const std::string& l : log) {
    EXPECT_EQ(l.rfind("ERROR", 0), std::string::npos) << l;
    EXPECT_EQ(l.rfind("CRASH", 0), std::string::npos) << l;
  }
  // Every versus patch on the release's sites.
  EXPECT_TRUE(has("pvp: versus mode patches (Versus entry in the main menu), 2 lives each: active"));
  EXPECT_TRUE(has("pvp: map with the arenas only (Ashen Gate, Barbican, Iron Gate) in versus games: active"));
  EXPECT_TRUE(has("pvp: versus games with the heroes only (no enemies created): available"));

  // The fifteen hit sites: three melee classes on an opponent and on a team mate, the targeting
  // functions (with the flags they changed themselves kept), the lock-on, the finishing move's
  // damage, the projectile's three ways, both collisions, the spear. Outside versus and without
  // the two-player mode, the game's own answers.
  const std::string game = " 1 1 1 1 1 1 10 8 10 10 10 20 10 30 9999 1 2 2 1 0 0 40 1";
  EXPECT_TRUE(has("probe: pvp off:" + game));
  EXPECT_TRUE(has("probe: pvp one player:" + game));
  EXPECT_TRUE(has("probe: pvp teams: 5 5 5 1 1 1 15 8 15 15 15 23 15 33 150 1 3 2 1 1 1 41 0"));
  EXPECT_EQ(std::count(log.begin(), log.end(), "pvp: player 1 hits player 3"), 3);
  EXPECT_TRUE(has("pvp: player 3 locks on player 1"));
  EXPECT_TRUE(has("pvp: execution, damage (int 1) -> 150"));
  EXPECT_TRUE(has("pvp: the projectile of player 1 hits player 3"));
  EXPECT_TRUE(has("pvp: the spear of player 1 hits player 3, damage 150"));
  EXPECT_TRUE(has("probe: pvp the spear's message 4 (id 601), lock-on of player 3 1"));
  EXPECT_TRUE(has("pvp: player 1 hits player 3 (with an object)"));
  EXPECT_TRUE(has("probe: pvp blow with an object: class 5"));

  // Falls: outside versus the statistics and the game's method; in versus a life and the
  // shared lives kept above 4; freed characters only reach the game.
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) {
              return std::regex_match(l, std::regex(R"(probe: fall outside versus: the game's method 1 \(1 [0-9A-F]{8} 2\), shared lives 3)"));
            }), 1);
  EXPECT_TRUE(has("pvp: player 2 fell (1 of 2)"));
  EXPECT_TRUE(has("probe: fall in versus: the game's method 2, shared lives 5, falls of player 2 1"));
  EXPECT_TRUE(has("probe: falls of freed characters: the game's method 4, falls of player 2 1"));
  EXPECT_TRUE(has("probe: update in versus: the game's method 1"));
  EXPECT_TRUE(has("pvp: player 2 is eliminated, 3 left"));
  EXPECT_TRUE(has("probe: update of player 2 out: the game's method 2 after 4000 ms, 3 after 4001 ms and player 1's"));

  // Audio: the built-in cheer of the last gate (ten commands a knock-down), alternatives by the
  // tick count, a malformed command skipped, 16 alternatives of 17, a value cut to 1,023
  // characters.
  EXPECT_EQ(std::count(log.begin(), log.end(), "pvp: Cheer_irn01: 10 audio command(s)"), 2);
  EXPECT_TRUE(has("probe: audio on irn01: 20 calls for two knock-downs, the first command 1 on emitter 13"));
  EXPECT_TRUE(has("probe: audio Cheer_brb01 at tick 100: command 5"));
  EXPECT_TRUE(has("probe: audio Cheer_brb01 at tick 101: command 6"));
  EXPECT_TRUE(has("pvp: [PvP] Music_brb01: \"1 2\" is not \"command emitter n a b c\""));
  EXPECT_TRUE(has("probe: audio Music_brb01: 2 calls"));
  EXPECT_TRUE(has("probe: audio of 17 alternatives at tick 16: command 0"));
  EXPECT_TRUE(has("probe: audio of numbers that are none: 1 calls"));
  EXPECT_TRUE(has("probe: audio of 5000 characters: 170 calls"));
  EXPECT_TRUE(has("probe: level code of index 18 \"\""));

  // The map: opened on place 0 it jumps to arena 3; each direction to the nearest arena or
  // nowhere; the last game's display holds the cursor; ArenasOnly=0 leaves the game's answers.
  EXPECT_TRUE(has("pvp: map opened on place 0, moved to the arena 3"));
  EXPECT_TRUE(has("probe: map opened: 55, place 3, calls 4F6990(0, 540FB0, 1) 4F69B0(0, 1003, 0) 4F6A90(0, 540FB0, "
                  "0) 4F6990(0, 540FD0, 1) 4F69B0(0, 2003, 0), value 0"));
  EXPECT_TRUE(has("probe: map places available 0001010010 0001010010"));
  for (const char* line : {"probe: map from 3 direction 512: 5, place 5, refreshed 1",
                           "probe: map from 5 direction 512: 8, place 8, refreshed 1",
                           "probe: map from 8 direction 512: 8, place 8, refreshed 1",
                           "probe: map from 3 direction 64: 3, place 3, refreshed 1",
                           "probe: map from 3 direction 256: 3, place 3, refreshed 1",
                           "probe: map from 6 direction 256: 5, place 5, refreshed 1",
                           "probe: map from 3 direction 1: 77, place 3, refreshed 0",
                           "pvp: map, from place 3 to the arena 5", "probe: map move while the last game is shown: -1",
                           "probe: map move 499 ms after the last game took an input: -1",
                           "probe: map move 500 ms after: 5", "probe: map places with ArenasOnly=0 7777777777"})
    EXPECT_TRUE(has(line)) << line;

  // Heroes only: enemy characters refused at any site, objects, allies and heroes created, the
  // boss once for its scene, nothing filtered on level 13, the boss refused without BossScene.
  const std::vector<std::string> heroes = {
      "pvp: heroes only, enemy of type 10 not created (level, caller 004122F4)",
      "probe: create type 10 at site 0 flag 0: refused",
      "pvp: heroes only, enemy of type 10 not created (spawner, caller 0044BA34)",
      "probe: create type 10 at site 1 flag 1: refused",
      "probe: create type 20 at site 2 flag 0: created",
      "pvp: heroes only, ally of type 12 created",
      "probe: create type 12 at site 3 flag 0: created",
      "probe: create type 8 at site 4 flag 0: created"};
  auto first = std::find(log.begin(), log.end(), heroes[0]);
  ASSERT_NE(first, log.end());
  EXPECT_EQ(std::vector<std::string>(first, first + static_cast<long>(heroes.size())), heroes);
  EXPECT_TRUE(has("probe: create type 53 at site 0 flag 0: created"));
  EXPECT_TRUE(has("pvp: heroes only, enemy of type 53 not created (level, caller 0044BA34)"));
  EXPECT_TRUE(has("probe: create type 10 at site 2 flag 0: created"));  // level 13
  EXPECT_TRUE(has("pvp: heroes only, enemy of type 53 not created (level, caller 00454143)"));
  EXPECT_TRUE(has("probe: the boss before a HUD frame: +0x70 5"));
  EXPECT_TRUE(has("probe: the boss after a HUD frame: +0x70 -1, flags 00000001"));
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) {
              return l.rfind("pvp: the Iron Gate's boss: its scene is over after 2.6 s, taken away (", 0) == 0 &&
                     l.find(", +0x70 was 5)") != std::string::npos;
            }), 1);

  // The winners' effect: a model pointer that faults leaves it out, the game goes on.
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) {
              return l.rfind("pvp: the level-up effect on ", 0) == 0 && l.find(" faulted and was left out") != std::string::npos;
            }), 1);
  EXPECT_TRUE(has("probe: effects 1, \"CFX_LevelUp\" at bone 00005100 (\"JO_root\" of instance 2) of player 2"));

  // The HUD through the element draw function: a banner across the wrap of the tick count, one
  // asked 61 s before the next HUD frame, the two newest of three feed lines, a long banner at
  // 0.45 of its scale, labels with and without the kill count, the hidden elements, the ring.
  EXPECT_TRUE(has("hud: banner on the screen for 3000 ms, 3000 ms after it was asked (\"Round 2\")"));
  EXPECT_TRUE(has("probe: vs banner across the wrap: 11110"));
  EXPECT_TRUE(has("probe: vs banner 61 s old: 0, active 0"));
  EXPECT_FALSE(has("hud: banner on the screen for 3000 ms, 61001 ms after it was asked (\"Too late\")"));
  const std::string boxes = " [box1 \"\" 0.000 0.800 0.00] [caption1 \"Kills\" 300.000 0.500 0.00] [box2 \"\" 0.500 0.800 0.00]";
  const std::string rest = " [hero17 \"\" 0.700 0.850 0.00] [more \"\" 0.800 0.850 0.00]";
  EXPECT_TRUE(has("probe: vs feed:" + boxes + " [caption2 \"Kills\" 300.000 0.500 0.00] [count2 \"@2\" 0.600 0.850 0.00]" +
                  rest + " [copy \"@Cy downs Anna\" 0.200 0.785 0.59] [copy \"@Ben downs Cy\" 0.200 0.745 0.64]"));
  EXPECT_TRUE(has("probe: vs long banner: 90 letters at (-2.031, 0.420) scale (0.72, 0.72), 8 drawn"));
  EXPECT_TRUE(has("probe: vs label without kills:" + boxes + " [caption2 \"@2 lives\" 300.000 0.500 0.00]" + rest));
  EXPECT_TRUE(has("probe: vs label with kills:" + boxes +
                  " [caption2 \"@1 life, kills\" 300.000 0.500 0.00] [count2 \"@2\" 0.600 0.850 0.00]" + rest));
  EXPECT_TRUE(has("probe: vs header: [\"@3\" 0.085 1.02 (0.50, 0.25, 0.43)] [\"@2:05\" 0.085 1.02 (0.00, 0.00, 0.00)] "
                  "[\"@1\" 0.085 1.02 (0.35, 0.50, 0.41)] [\"@Round 2\" 0.137 0.70 (0.31, 0.31, 0.31)]"));
  // Player 1 out: no box, the out mark under it; the one-round game's result for unnamed player
  // 2 playing Vaskel.
  EXPECT_TRUE(has("pvp: player 1 is eliminated, 1 left"));
  EXPECT_TRUE(has("probe: vs player 1 out (1): [box2 \"\" 0.500 0.800] [caption2 \"Kills\" 300.000 0.500] [count2 \"@2\" "
                  "0.600 0.850] [hero17 \"\" 0.700 0.850] [more \"\" 0.800 0.850] [copy \"@Player 2 wins: Vaskel\" -0.091 "
                  "0.420] [copy \"@out\" 0.165 0.835]"));
  EXPECT_TRUE(has("probe: vs heroes only: drawn 0 0 1 4;"));
  EXPECT_TRUE(has("probe: vs ring alone: [shown \"\" 0.000 0.000 0.00]"));
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) {
              return l.rfind("hud: the boss's ring: the element holding \"underring\" (", 0) == 0 &&
                     l.find(") holds the players' boxes too, only its texts hidden") != std::string::npos;
            }), 1);
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) {
              return l.rfind("hud: the boss's ring (\"bossring\", ", 0) == 0 && l.find(", 4 elements) hidden") != std::string::npos;
            }), 1);
}

TEST(PlusGame, VersusBossBonesInTheLog) {
  std::vector<std::string> log = PvpRun("bones", "[Diag]\r\nBossBones=1\r\n", "PvpBones");
  auto has = [&](const std::string& line) { return Logged(log, line); };
  for (const std::string& l : log) EXPECT_EQ(l.rfind("CRASH", 0), std::string::npos) << l;
  auto starts = [&](const std::string& start, const std::string& end = "") {
    return std::count_if(log.begin(), log.end(), [&](const std::string& l) {
      return l.rfind(start, 0) == 0 && l.size() >= end.size() && l.compare(l.size() - end.size(), end.size(), end) == 0;
    });
  };
  EXPECT_TRUE(has("pvp: [Diag] BossBones=1: the Iron Gate's boss is created also with the heroes only, its bones in the log"));
  EXPECT_EQ(starts("pvp: heroes only, the boss (type 53) created all the same ([Diag] BossBones=1): "), 1);
  EXPECT_EQ(starts("pvp: bones of the boss (type 53) (", "): definition "), 0);
  EXPECT_EQ(starts("pvp: bones of the boss (type 53) (", ", 2 part(s), 43 bones, part in use 1, +0x48 1.500"), 1);
  EXPECT_TRUE(has("pvp: bones of the boss (type 53), part 0 (3 named): bone_0=0 bone_1=2 bone_2=4"));
  // 40 bones of "bone_1NN=V" come in lines of a little more than 180 characters.
  EXPECT_EQ(starts("pvp: bones of the boss (type 53), part 1 (40 named): bone_100=0 bone_101=2 "), 1);
  EXPECT_GE(starts("pvp: bones of the boss (type 53), part 1 (40 named), more: "), 1);
  // The players without models; the state at most once a second.
  for (const char* hero : {"Caspel", "Vaskel", "Orrick", "Thessar"})
    EXPECT_EQ(starts(std::string("pvp: bones of ") + hero + " (", "): no model to draw"), 1) << hero;
  EXPECT_EQ(starts("pvp: the boss: state 1 at 1.0 2.0 3.0"), 2);
  EXPECT_TRUE(has("probe: bones done"));
}

// The players pages over the stand-in's main menu: the game's 2D and font routines answered and
// recorded by the probe, the quads drawn on Wine's Direct3D 8.
std::vector<std::string> PagesRun(std::string* folder = nullptr) {
  StandInOptions o = CoopHeroesStandIn();
  HudSitesInto(&o.changes);
  PvpSitesInto(&o.changes);  // the menu's versus installs its patches
  ModGame g = PrepareModGame("plus_pages", o);
  AddMod(g, "QuennetPlus_probe.dll", "plus_probe.dll");
  WriteText(g.ModsFolder() + "\\QuennetPlus_probe.ini", "[Probe]\r\nCoopHeroes=1\r\nMenu=1\r\nPages=1\r\n");
  WriteText(g.Path("QuennetPlus.ini"), "[Coop]\r\nPlayers=3\r\n[Players]\r\nEnabled=1\r\nAskWhoPlays=0\r\n");
  WriteText(g.Path("QuennetPlus_players.ini"),
            "[Names]\r\nP1=Anna\r\nP3=Nostat\r\nKnown=Anna|Nostat|Bo\r\n"
            "[Stats.Anna]\r\nKills=4\r\nSeconds=59\r\n[Stats.Bo]\r\nKills=1\r\n[Stats.Cy]\r\nKills=1\r\n"
            "[Stats.Dee]\r\nKills=1\r\n[Stats.Eve]\r\nKills=1\r\n[Stats.Fay]\r\nKills=1\r\n"
            "[Stats.Gus]\r\nKills=1\r\n[Stats.Hal]\r\nKills=1\r\n[Stats.Ivy]\r\nKills=1\r\n"
            "[LastGame]\r\nKind=1\r\nLevel=amb02\r\nCount=5\r\nR0=Anna|2|10|3|1\r\nR1=Bo|0|12|1|0\r\nR2=Cy|4|12|0|2\r\n"
            "R3=Dee|1|2|2|2\r\nR4=Eve|3|40|0|0\r\n");
  RunModGame(g);
  EXPECT_TRUE(g.done);
  if (folder) *folder = g.folder;
  std::vector<std::string> log;
  for (const std::string& l : g.FixLog())
    if (l.rfind("graphics: renderer = ", 0) == 0) log.push_back(l);
  for (const std::string& l : PlusLogMessages(g.Path("plus_probe.log")))
    if (l.rfind("probe: pages", 0) == 0 || l.rfind("probe: portrait", 0) == 0 || l.rfind("icons: ", 0) == 0 ||
        l.rfind("probe: page picture", 0) == 0 || l.rfind("probe: last game", 0) == 0 || l.rfind("probe: open page", 0) == 0 ||
        l.rfind("probe: players list", 0) == 0 || l.rfind("probe: card of", 0) == 0 ||
        l.rfind("probe: profiles preview", 0) == 0 || l.rfind("probe: keyboard", 0) == 0 ||
        l.rfind("probe: who is playing", 0) == 0 || l.rfind("probe: multiplayer", 0) == 0 ||
        l.rfind("probe: shapes", 0) == 0 || l.rfind("players: ", 0) == 0 || l.rfind("ERROR", 0) == 0 ||
        l.rfind("probe: names list", 0) == 0 || l.rfind("probe: merge question", 0) == 0 ||
        l.rfind("probe: delete question", 0) == 0 || l.rfind("probe: no records", 0) == 0 ||
        l.rfind("probe: two holders", 0) == 0 || l.rfind("probe: statistics group", 0) == 0 ||
        l.rfind("probe: profile", 0) == 0 || l.rfind("probe: heroes", 0) == 0)
      log.push_back(l);
  return log;
}

TEST(PlusGame, PagesOverTheMainMenuInTheStandIn) {
  std::string folder;
  std::vector<std::string> log = PagesRun(&folder);
  auto has = [&](const std::string& line) { return Logged(log, line); };
  auto drawn = [&](const std::string& what) {
    std::vector<std::string> lines;
    for (const std::string& l : HudDrawn(log, what))
      if (l.rfind("copy \"@", 0) == 0) lines.push_back(l.substr(0, l.find(" offset (")));
    return lines;
  };
  EXPECT_TRUE(has("probe: pages: Co-op label 1"));
  // Widths from the font routines: above 2 a share of 512, else as measured.
  EXPECT_TRUE(has("probe: pages: width 300 -> 0.5859375, width 1.5 -> 1.5000"));
  EXPECT_TRUE(has("players: width of \"abcde\" at scale 1.50: 0.5859"));
  // Quads: alpha 0.55 halved, 3 held to 1 and halved, a shaded row at 1.3 x Shade halved; the
  // game's 2D state set before each.
  EXPECT_TRUE(has("probe: shapes quad: (0.1000, 0.1000)-(0.2000, 0.2000) colour (1.00, 0.00, 0.00) alpha 0.2750"));
  EXPECT_TRUE(has("probe: shapes quad: (0.1000, 0.1000)-(0.2000, 0.2000) colour (1.00, 0.00, 0.00) alpha 0.5000"));
  EXPECT_TRUE(has("probe: shapes quad: (0.1000, 0.2940)-(0.5750, 0.3490) colour (0.00, 0.00, 0.00) alpha 0.3575"));
  EXPECT_TRUE(has("probe: pages: 2D set-ups 3, state fields 64 0"));
  EXPECT_TRUE(has("probe: pages: 96 areas, the 97th ignored, the first 0"));
  // Texts in the Co-op label's look: twice too wide -> 0.6 of the scale, then shortened; two
  // bytes never shortened; the dimmed factor and the menu label's colour.
  const std::vector<std::string> texts = {
      "copy \"@ABCDEFG.\" at (0.100, 0.500) scale (0.60, 0.60)",
      "copy \"@AB\" at (0.406, 0.500) scale (0.60, 0.60)",
      "copy \"@Guest\" at (0.305, 0.600) scale (1.00, 1.00)",
      "copy \"@Moon\" at (0.500, 0.700) scale (1.00, 1.00)"};
  EXPECT_EQ(drawn("pages text"), texts);
  bool dimmed = false, label = false;
  for (const std::string& l : HudDrawn(log, "pages text")) {
    dimmed |= l.rfind("copy \"@Guest\"", 0) == 0 && l.find("colour (0.31, 0.25, 0.31)") != std::string::npos;
    label |= l.rfind("copy \"@Moon\"", 0) == 0 && l.find("colour (0.35, 0.40, 0.41)") != std::string::npos;
  }
  EXPECT_TRUE(dimmed);
  EXPECT_TRUE(label);
  EXPECT_TRUE(has("players: colour of the menu label: 0.900 0.400 1.000 0.000 (+0x78 +0x7C +0x80 +0x84)"));
  // The help line example: two entries (marks and arrows with their labels), confirm and back
  // left out; each box with its four edges.
  const std::vector<std::string> help = {"copy \"@choose\" at (0.148, 0.930) scale (0.51, 0.51)",
                                         "copy \"@change name\" at (0.472, 0.930) scale (0.51, 0.51)"};
  EXPECT_EQ(drawn("pages help"), help);
  EXPECT_TRUE(has("probe: pages: help line quads 14"));
  // Opened by a confirm on the Players entry: the menu's entries hidden, the frame over the
  // menu at Shade 0.55 (drawn at 0.275: the background x 0.725), given back after back.
  EXPECT_TRUE(has("probe: pages: open 1, Co-op entry visible 0, Exit 0"));
  EXPECT_TRUE(has("probe: pages: the frame over 200 100 40 at the left edge: 145 73 29, outside it: 200 100 40"));
  EXPECT_TRUE(has("probe: open page quad: (0.0250, 0.0300)-(0.9750, 0.9750) colour (0.00, 0.00, 0.00) alpha 0.2750"));
  EXPECT_TRUE(has("probe: pages: open after back 0, Co-op entry visible 1, Exit 1"));
  // The players list: a slot without a name shows the guest in the dimmed style, a name without
  // statistics its card with "No statistics yet", more than seven records preview seven.
  auto with = [&](const std::string& what, const std::string& start, const std::string& colour) {
    int n = 0;
    for (const std::string& l : HudDrawn(log, what))
      n += l.rfind(start, 0) == 0 && (colour.empty() || l.find("colour (" + colour + ")") != std::string::npos);
    return n;
  };
  EXPECT_EQ(with("players list", "copy \"@Gue", "0.31, 0.25, 0.31"), 2) << "players 2 and 4 are guests, dimmed";
  EXPECT_EQ(with("players list", "copy \"@Anna\" at (0.595, 0.255)", ""), 1) << "player 1's card";
  EXPECT_EQ(with("card of player 2", "copy \"@Guest\" at (0.595, 0.245)", ""), 1) << "a guest's card";
  EXPECT_EQ(with("card of player 2", "copy \"@Gue.\" at (0.402, 0.260)", "0.90, 0.40, 1.00"), 1) << "selected";
  int guestNotes = 0;
  for (const std::string& l : HudDrawn(log, "card of player 2"))
    guestNotes += l.find("at (0.595, 0.340)") != std::string::npos || (l.find("at (0.595, 0.690)") != std::string::npos &&
                                                                       l.find("colour (0.31, 0.25, 0.31)") != std::string::npos);
  EXPECT_EQ(guestNotes, 2) << "the guest note and the card's dimmed note";
  EXPECT_EQ(with("card of player 3", "copy \"@Nostat\" at (0.595, 0.255)", ""), 1);
  EXPECT_EQ(with("card of player 3", "copy \"@No statistics yet\" at (0.595, 0.450)", ""), 1);
  EXPECT_EQ(with("card of player 3", "copy \"@Confirm: profi.\" at (0.595, 0.690)", "0.31, 0.25, 0.31"), 1)
      << "the card's note, dimmed";
  EXPECT_EQ(with("profiles preview", "copy \"@Gus\" at (0.630, 0.640)", ""), 1) << "the seventh";
  int previewed = 0;
  for (const std::string& l : HudDrawn(log, "profiles preview")) previewed += l.find("\" at (0.630, ") != std::string::npos;
  EXPECT_EQ(previewed, 7) << "nine records, seven previewed";
  EXPECT_EQ(with("profiles preview", "copy \"@Hal\"", ""), 0);
  // A click on the left arrow of player 2 (not selected) selects the slot and steps its name.
  EXPECT_TRUE(has("probe: pages: after the arrow's click entry 1, player 2 \"\" on the new-name entry 1"));
  // The keyboard: the cursor after the name, the selected key in brackets; a click on Done
  // finishes like Enter.
  EXPECT_EQ(with("keyboard", "copy \"@Ann_\" at (0.100, 0.240)", ""), 1);
  EXPECT_EQ(with("keyboard", "copy \"@[A]\" at (0.100, 0.380)", ""), 1);
  EXPECT_EQ(with("keyboard", "copy \"@ Done\" at (0.580, 0.720)", ""), 1);
  EXPECT_TRUE(has("probe: pages: after Done state 1, player 1 \"Ann\""));
  // Who is playing: a row on the new-name entry and its card's note; the multiplayer page in
  // teams mode (1 and 3 against 2 and 4) with both boxes lighter while start is selected.
  EXPECT_EQ(with("who is playing", "copy \"@New name...\" at (0.595, 0.245)", ""), 1);
  EXPECT_EQ(with("who is playing", "copy \"@Type the new n.\" at (0.595, 0.690)", "0.31, 0.25, 0.31"), 1);
  EXPECT_EQ(with("who is playing", "copy \"@Start\" at (0.125, 0.365)", ""), 1);
  EXPECT_EQ(with("multiplayer", "copy \"@Sun\" at (0.840, 0.246)", "0.90, 0.40, 1.00"), 1);
  EXPECT_EQ(with("multiplayer", "copy \"@Sun\" at (0.840, 0.350)", "0.90, 0.40, 1.00"), 1);
  EXPECT_EQ(with("multiplayer", "copy \"@Mo.\" at (0.853, 0.298)", "0.35, 0.40, 0.41"), 1);
  EXPECT_EQ(with("multiplayer", "copy \"@Guest\" at (0.650, 0.344)", "0.31, 0.25, 0.31"), 1);
  EXPECT_TRUE(has("probe: multiplayer quad: (0.0500, 0.1650)-(0.4700, 0.7270) colour (0.00, 0.00, 0.00) alpha 0.2338"));
  EXPECT_TRUE(has("probe: multiplayer quad: (0.5300, 0.1650)-(0.9500, 0.7270) colour (0.00, 0.00, 0.00) alpha 0.2338"));
  // The settings box by mode, through its rows' click areas: modes 1 and 2 list six settings, so
  // every row of both boxes is 0.052 high; mode 0 lists two of 0.06. Start or back selected: both
  // boxes at 0.85 x Shade (drawn halved, 0.2338); else the box of the selection at 1.3 x Shade.
  const std::string players6 = " 0@0.234+0.052 1@0.286+0.052 2@0.338+0.052 3@0.390+0.052";
  const std::string players0 = " 0@0.234+0.060 1@0.294+0.060 2@0.354+0.060 3@0.414+0.060";
  for (const std::string& line : {
           "probe: multiplayer mode 0 row 21: settings 10@0.234+0.060 11@0.294+0.060; players" + players0 +
               "; boxes 0.2338 0.2338",
           "probe: multiplayer mode 1 row 20: settings 10@0.234+0.052 11@0.286+0.052 13@0.338+0.052 14@0.390+0.052 "
           "15@0.442+0.052 17@0.494+0.052; players" + players6 + "; boxes 0.2338 0.2338",
           "probe: multiplayer mode 2 row 21 (players box): settings 10@0.234+0.052 12@0.286+0.052 13@0.338+0.052 "
           "14@0.390+0.052 15@0.442+0.052 17@0.494+0.052; players" + players6 + "; boxes 0.2338 0.2338",
           "probe: multiplayer mode 1 row 13: settings 10@0.234+0.052 11@0.286+0.052 13@0.338+0.052 14@0.390+0.052 "
           "15@0.442+0.052 17@0.494+0.052; players" + players6 + "; boxes 0.3575 0.2338",
           "probe: multiplayer mode 0 row 1 (players box): settings 10@0.234+0.060 11@0.294+0.060; players" + players0 +
               "; boxes 0.2338 0.3575"})
    EXPECT_TRUE(has(line)) << line;
  // The last game over the map with the styles kept from the menu: the first four rows, their
  // totals, the best row sought over all five.
  EXPECT_TRUE(has("players: the Last game drawn over the map (texts from the menu's labels: kept)"));
  std::vector<std::string> last = drawn("last game");
  auto shows = [&](const std::string& text) {
    return std::any_of(last.begin(), last.end(), [&](const std::string& l) { return l.rfind("copy \"@" + text + "\"", 0) == 0; });
  };
  for (const char* text : {"Anna", "Bo", "Cy", "Dee", "Korrin", "Total", "36", "6", "5", "Best of the level: Eve"})
    EXPECT_TRUE(shows(text)) << text;
  EXPECT_FALSE(shows("Eve"));
  EXPECT_TRUE(has("probe: last game quad: (0.0000, 0.0000)-(1.0000, 1.0000) colour (0.00, 0.00, 0.00) alpha 0.2750"));
  EXPECT_TRUE(has("probe: last game quad: (0.3700, 0.8690)-(0.6300, 0.9290) colour (0.00, 0.00, 0.00) alpha 0.4750"));
  // Closed only by back after 1 s; pad slot 3 only by a click inside its button.
  EXPECT_TRUE(has("probe: pages: back at once 0"));
  EXPECT_TRUE(has("probe: pages: a click of pad slot 3 outside the button 0"));
  EXPECT_TRUE(has("probe: pages: back after 1 s 2, shown 0"));
  // The names manager: with 17 names and the 17th selected only it is listed, the heading
  // ending in the first, last and count; a merge question with two badges and an arrow, a
  // delete question with one badge and the selected yes in dark red.
  auto pageTexts = [&](const std::string& what) {
    std::vector<std::string> out;
    for (const std::string& l : drawn(what))
      if (l.rfind("copy \"@", 0) == 0 && l.find("at (0.000, ") == std::string::npos) out.push_back(l);
    return out;
  };
  auto count = [&](const std::string& what, const std::string& start) {
    int n = 0;
    for (const std::string& l : pageTexts(what)) n += l.rfind("copy \"@" + start, 0) == 0;
    return n;
  };
  EXPECT_EQ(count("names list", "N1"), 2) << "the row and the side card";
  EXPECT_EQ(count("names list", "N116\" at (0.162, 0.205)"), 1);
  EXPECT_EQ(count("names list", "Names   17-17 / 17\""), 1);
  EXPECT_EQ(count("merge question", "N100\" at (0.218, 0.440)"), 1);
  EXPECT_EQ(count("merge question", "N101\" at (0.558, 0.440)"), 1);
  EXPECT_TRUE(has("probe: merge question quad: (0.4880, 0.3700)-(0.5096, 0.3925) colour (0.85, 0.73, 0.53) alpha 0.5000"));
  EXPECT_EQ(count("delete question", "N10"), 2) << "the title and one badge";
  EXPECT_EQ(count("delete question", "N100\" at (0.387, 0.440)"), 1);
  EXPECT_TRUE(has("probe: delete question quad: (0.3200, 0.5690)-(0.4800, 0.6290) colour (0.42, 0.07, 0.05) alpha 0.4000"));
  // The records: without statistics every card shows "-" and there is no "most records" line;
  // two holders of one best value are both listed.
  EXPECT_EQ(count("no records", "-\""), 7);
  EXPECT_EQ(count("no records", "Most records"), 0);
  EXPECT_EQ(count("two holders", "30\" at (0.062, 0.260)"), 1);
  EXPECT_EQ(count("two holders", "Rae, Sol\" at (0.062, 0.350)"), 1);
  EXPECT_EQ(count("two holders", "-\""), 5);
  EXPECT_EQ(count("two holders", "Most records: Sol (2)\""), 1);
  // A fifth record selected: group 2 of 2 with its one column.
  EXPECT_EQ(count("statistics group", "2/2\" at (0.050, 0.145)"), 1);
  EXPECT_EQ(count("statistics group", "Re\""), 1);
  EXPECT_EQ(count("statistics group", "Ra\""), 0);
  // The names manager's side card: the selected name with the note.
  EXPECT_EQ(count("names list", "N116\" at (0.595, 0.255)"), 1);
  int cardNotes = 0;
  for (const std::string& l : HudDrawn(log, "names list"))
    cardNotes += l.find("at (0.595, 0.690)") != std::string::npos && l.find("colour (0.31, 0.25, 0.31)") != std::string::npos;
  EXPECT_EQ(cardNotes, 1) << "the card's note, dimmed";
  // The profile and heroes view. One record: no arrows and no arrow areas (the one area below the
  // title opens the heroes view), a record without heroes shows "-" for the favourite and under
  // every portrait in the dimmed style, bosses without pictures their labels, the heroes view a
  // single "-". Two records: both arrows and their areas; the heroes table lists the heroes played
  // in levels or versus games, the second row on a band, kills of both kinds together.
  EXPECT_TRUE(has("probe: pages: profile areas: one record 1, two records 3 (first kind 1), heroes view 2"));
  auto arrows = [&](const std::string& what) {
    return std::count_if(log.begin(), log.end(), [&](const std::string& l) {
      return l.rfind("probe: " + what + " quad: ", 0) == 0 && l.find("colour (0.85, 0.73, 0.53)") != std::string::npos &&
             (l.find(", 0.0770)-") != std::string::npos || l.find(", 0.0995)-") != std::string::npos);
    });
  };
  EXPECT_EQ(arrows("profile alone"), 0);
  EXPECT_EQ(arrows("profile of two"), 2);
  EXPECT_TRUE(has("probe: profile of two quad: (0.2300, 0.0995)-(0.2516, 0.1220) colour (0.85, 0.73, 0.53) alpha 0.5000"));
  EXPECT_TRUE(has("probe: profile of two quad: (0.7550, 0.0770)-(0.7766, 0.0995) colour (0.85, 0.73, 0.53) alpha 0.5000"));
  EXPECT_EQ(with("profile alone", "copy \"@-\" at (0.209, 0.215)", ""), 1) << "no favourite hero";
  int stripDashes = 0;
  for (const std::string& l : HudDrawn(log, "profile alone"))
    stripDashes += l.rfind("copy \"@-\" at (", 0) == 0 && l.find(", 0.790)") != std::string::npos &&
                   l.find("colour (0.31, 0.25, 0.31)") != std::string::npos;
  EXPECT_EQ(stripDashes, 9);
  int bossLabels = 0;
  for (const std::string& l : HudDrawn(log, "profile alone")) bossLabels += l.find(", 0.625) scale") != std::string::npos;
  EXPECT_EQ(bossLabels, 5) << "no boss pictures: their labels";
  EXPECT_EQ(with("profile alone", "copy \"@0/15\"", ""), 1);
  EXPECT_EQ(count("heroes alone", "-\" at (0.050, 0.260)"), 1);
  EXPECT_EQ(count("profile of two", "3\" at (0.136, 0.790)"), 1) << "Korrin's levels under the third portrait";
  EXPECT_EQ(count("heroes of two", "Korrin\" at (0.091, 0.260)"), 1);
  EXPECT_EQ(count("heroes of two", "Caspel\" at (0.091, 0.320)"), 1);
  EXPECT_EQ(count("heroes of two", "9\" at (0.666, 0.260)"), 1);
  EXPECT_EQ(count("heroes of two", "-\""), 0);
  EXPECT_TRUE(has("probe: heroes of two quad: (0.0350, 0.3140)-(0.9650, 0.3740) colour (0.00, 0.00, 0.00) alpha 0.1238"));
  EXPECT_TRUE(has("probe: pages: profile without records: state 3"));
  // The favourite hero's portrait on the statistics page: none before it is taken; a texture of
  // the table set through the device's replaced SetTexture writes the file, and the next frame
  // loads and draws it (warm red at its centre, the synthetic portrait's colour). Deleted during
  // play, it is not taken again in the same level, but after the next level start, and shown anew.
  EXPECT_TRUE(has("icons: taken from the game's portraits while playing: on"));
  EXPECT_TRUE(has("probe: portrait: texture 1, slot 61 replaced 1"));
  EXPECT_TRUE(has("probe: portrait: Hero3 file of 65548 bytes"));
  EXPECT_TRUE(has("probe: portrait: deleted, set again in the same level: file 0"));
  EXPECT_TRUE(has("probe: portrait: after the next level start: file 1"));
  auto starting = [&](const std::string& start) {
    return std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
  };
  EXPECT_EQ(starting("icons: Hero3 made from the game's portrait"), 2);
  EXPECT_EQ(starting("players: icon Hero3 loaded (128x128)"), 2);
  EXPECT_EQ(starting("probe: portrait before picture: "), 0);
  for (const char* when : {"shown", "again"}) {
    const std::string what = std::string("probe: portrait ") + when;
    EXPECT_EQ(starting(what + " picture: "), 1) << when;
    int red = -1, green = -1, blue = -1;
    const std::string centre = what + ": pixel at the picture's centre ";
    for (const std::string& l : log)
      if (l.rfind(centre, 0) == 0) std::sscanf(l.c_str() + centre.size(), "%d %d %d", &red, &green, &blue);
    EXPECT_GT(red, 180) << when;
    EXPECT_LT(blue, 80) << when;
  }
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
    return l.rfind("graphics: renderer = Wine's own Direct3D 8", 0) == 0;
  }));
  // The window pictures of the pages, taken from the X display: the window's size, the backdrop
  // beside the page's frame, the frame darker over most of it, and more than the backdrop and
  // the frame's two shades.
  for (const char* page : {"statistics", "profile", "records", "names", "who_is_playing", "multiplayer"}) {
    const std::string taken = std::string("probe: page picture ") + page + ": ";
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [&](const std::string& l) {
                return l.rfind(taken, 0) == 0 && l.find(", taken (") != std::string::npos;
              }), 1)
        << page;
    Picture p(Wide(folder + "\\pages_" + page + ".png"));
    ASSERT_GE(p.width, 320) << page;
    ASSERT_GE(p.height, 240) << page;
    EXPECT_EQ(p.At(1, 1), 0x283C5Au) << page << ": the backdrop beside the frame";
    size_t darker = 0;
    std::set<uint32_t> colours;
    for (uint32_t c : p.pixels) {
      darker += ((c >> 16) & 0xFF) < 40 && ((c >> 8) & 0xFF) < 60 && (c & 0xFF) < 90;
      colours.insert(c);
    }
    EXPECT_GT(darker, p.pixels.size() / 2) << page;
    EXPECT_GT(colours.size(), 3u) << page;
  }
  for (const std::string& l : log)
    if (l != "ERROR: no call to 004AAC10 at 004ABE67, patch skipped") EXPECT_EQ(l.rfind("ERROR", 0), std::string::npos) << l;
}

// The players' records on the stand-in's damage calls: kills of the probe's enemies into the
// level's counters and the players file, the hook lines, the settings' ranges; a first shield
// site of other code, and the records off.
TEST(PlusGame, PlayersRecordsOnTheGamesCalls) {
  struct Case {
    const char* name;
    bool firstShield, enabled;
  } cases[] = {{"records_all", true, true}, {"records_shield", false, true}, {"records_off", true, false}};
  const std::string addFile = "[Stats.Bo]\r\nKills=4\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandInOptions o = WithProbeSites();
    CoopSitesInto(&o.changes);
    HudSitesInto(&o.changes);
    if (!c.firstShield) PlayersSitesInto(&o.changes, false);
    ModGame g = PrepareModGame(std::string("plus_") + c.name, o);
    AddMod(g, "QuennetPlus_probe.dll", "plus_probe.dll");
    WriteText(g.ModsFolder() + "\\QuennetPlus_probe.ini", "[Probe]\r\nDetail=1\r\nRecords=1\r\n");
    WriteText(g.Path("QuennetPlus.ini"), std::string("[Players]\r\nEnabled=") + (c.enabled ? "1" : "0") +
                                             "\r\nTextScale=5\r\nSummaryY=0.95\r\nShade=-0.1\r\nAskWhoPlays=0\r\n");
    WriteText(g.Path("QuennetPlus_players.ini"), "[Names]\r\nP1=Ann\r\nKnown=Ann|Bo\r\n");
    WriteText(g.Path("QuennetPlus_add.ini"), addFile);
    RunModGame(g);
    ASSERT_TRUE(g.done);
    std::vector<std::string> log = ProbeLogOf(g);
    auto has = [&](const std::string& line) { return Logged(log, line); };
    EXPECT_TRUE(has("probe: co-op installed 1"));
    if (!c.enabled) {
      EXPECT_TRUE(has("player names and statistics: off ([Players] Enabled=0)"));
      EXPECT_TRUE(has("probe: records: players' sites as the game has them 1"));
      EXPECT_EQ(ReadTextFile(g.Path("QuennetPlus_add.ini")), addFile);
      EXPECT_EQ(ProfileOf(g, "QuennetPlus_players.ini", "Stats.Bo", "Kills"), "<none>");
      continue;
    }
    EXPECT_TRUE(has("probe: records: players' sites as the game has them 0"));
    EXPECT_TRUE(has("players: kicks, speed and fierce attacks counted"));
    EXPECT_TRUE(has(c.firstShield ? "players: shields broken counted" : "players: shields broken NOT all counted"));
    EXPECT_EQ(has("ERROR: no call to 00401650 at 0041C941, patch skipped"), !c.firstShield);
    EXPECT_TRUE(has("players: pick-ups counted, ladders counted"));
    EXPECT_TRUE(has("players: enemies set on fire counted"));
    EXPECT_TRUE(has("trace: animation tags written"));
    EXPECT_TRUE(has("trace: effects written"));
    EXPECT_TRUE(has("player names and statistics: active (names Ann / - / - / -, who is playing? off)"));
    // Out of range: the defaults; at the edge: kept.
    EXPECT_TRUE(has("probe: players settings: text 0.80, table 0.60, summary y 0.95, shade 0.55"));
    // A blow, an arrow after player 2's hit, a thrown weapon with kind 13.
    EXPECT_TRUE(has("probe: records: player 1 kills 3, ranged 2, killing moves 0; player 2 assists 1"));
    EXPECT_TRUE(LoggedPart(log, "players: kill by player 1, with assists (enemy "));
    EXPECT_TRUE(LoggedPart(log, "players: enemy type 4A (level ash01, life 90 of 0):"));
    // The traces of the probe's tag and effect calls and the level's summary.
    EXPECT_TRUE(LoggedPart(log, "trace: tag \"swing\" on "));
    EXPECT_TRUE(LoggedPart(log, "trace: effect \"fire\" on "));
    EXPECT_TRUE(LoggedPart(log, "trace: tags of the level: footsteps left/15 x2 fx fire/15 x1 swing/15 x1"));
    EXPECT_FALSE(LoggedPart(log, "trace: tag \"footsteps"));
    // The level's end into the players file; the add file merged once.
    EXPECT_EQ(ProfileOf(g, "QuennetPlus_players.ini", "Stats.Ann", "Kills"), "3");
    EXPECT_EQ(ProfileOf(g, "QuennetPlus_players.ini", "Stats.Ann", "Foe15"), "1");
    EXPECT_EQ(ProfileOf(g, "QuennetPlus_players.ini", "Stats.Ann", "Foe4A"), "1");
    EXPECT_EQ(ProfileOf(g, "QuennetPlus_players.ini", "Stats.Ann", "Foe99"), "1");
    EXPECT_EQ(ProfileOf(g, "QuennetPlus_players.ini", "Stats.Bo", "Kills"), "4");
    EXPECT_EQ(ReadTextFile(g.Path("QuennetPlus_add.ini")), "<missing>");
  }
}

// Players three and four on the stand-in's selection and result screens through the replaced
// set-mode function and the hero-state function, and the menu's filters on the game's handler.
TEST(PlusGame, SelectionScreensAndMenuFiltersInTheStandIn) {
  StandInOptions o = WithProbeSites();
  CoopSitesInto(&o.changes);
  ModGame g = PrepareModGame("plus_screens", o);
  AddMod(g, "QuennetPlus_probe.dll", "plus_probe.dll");
  WriteText(g.ModsFolder() + "\\QuennetPlus_probe.ini", "[Probe]\r\nScreens=1\r\n");
  WriteText(g.Path("QuennetPlus.ini"), "[Coop]\r\nPlayers=3\r\n[PvP]\r\nEnabled=1\r\nSkipScoreScreens=1\r\n"
                                       "[Players]\r\nAskWhoPlays=0\r\n[Diag]\r\nClickLog=1\r\nVictoryKey=1\r\n");
  RunModGame(g);
  ASSERT_TRUE(g.done);
  std::vector<std::string> log = ProbeLogOf(g);
  auto has = [&](const std::string& line) { return Logged(log, line); };
  EXPECT_TRUE(has("probe: co-op installed 1"));
  EXPECT_TRUE(has("extra players' turns in the end-of-level screens: active"));
  EXPECT_FALSE(has("menu: filter of the second confirm of a click NOT installed"));
  // Player three's turn, a taken hero refused and repeated, a second choice dropped, loading
  // after 3.1 s.
  EXPECT_TRUE(has("hero choice and script hooks: active (F9 = instant victory)"));
  EXPECT_TRUE(has("probe: screens: mode 1 after loading was asked"));
  EXPECT_TRUE(has("selection: hero choice of player 1 = 2 (mode 1)"));
  EXPECT_TRUE(has("selection: hero choice of player 2 = 7 (mode 1)"));
  EXPECT_TRUE(has("selection: turn of player 3 (players 1 and 2: heroes 2 and 1, third player -1), pad any player's "
                  "(pad not connected)"));
  EXPECT_TRUE(has("probe: screens: hero state of hero 2: 4, of hero 5: 5"));
  EXPECT_TRUE(has("selection: player 3 chose hero 2, already taken: the turn is repeated"));
  EXPECT_TRUE(has("selection: player 3 plays 5, next step in 3.1 seconds"));
  EXPECT_TRUE(has("probe: screens: mode 14 not before 3.1 s after player 3's choice, choice 5"));
  EXPECT_TRUE(has("selection: loading after the last extra player's choice"));
  // The pad filter in the game's menu code: one slot, the first two, any.
  EXPECT_TRUE(has("probe: screens: filter 130 hears 0010"));
  EXPECT_TRUE(has("probe: screens: filter 32 hears 1100"));
  EXPECT_TRUE(has("probe: screens: filter 255 hears 1111"));
  // Level left, level won, then result screen 2 again with player three's hero.
  EXPECT_TRUE(LoggedPart(log, " level left after "));
  EXPECT_TRUE(LoggedPart(log, " level won after "));
  EXPECT_TRUE(has("screens: turn of player 3 (hero 6) in mode 2, pad player 2's (pad not connected)"));
  EXPECT_TRUE(has("probe: screens: mode 2, player 2's place shows hero 6"));
  EXPECT_TRUE(has("screens: end of player 3's turn in mode 2"));
  EXPECT_TRUE(has("probe: screens: mode 3, player 2's place shows hero 1"));
  // Confirms.
  EXPECT_TRUE(has("probe: screens: two confirms 100 ms apart from slots 3 and 1 reached the game 1 times"));
  EXPECT_TRUE(has("menu: second confirm of one click dropped (slots 3 and 1, mode 3)"));
  EXPECT_TRUE(has("probe: screens: confirms 100 ms and 200 ms after a change of screen reached the game 1 times"));
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("click log: ", 0) == 0; }),
            400);
  // Versus: from the level straight to the map.
  EXPECT_TRUE(has("pvp: versus game over, straight to the map (no score screens)"));
  EXPECT_TRUE(has("probe: screens: versus level over, mode 4"));
}

// Simulated pads and F9 with real key events sent to a window of the stand-in's process: player
// three's own pad leaves players two and four to the keys (four only with four players), Up and
// Down together hold the stick still with both d-pad buttons, F9 ends a level once a press, and
// nothing held reaches the game while another window is in front.
TEST(PlusGame, SimulatedPadsAndVictoryKeyFromRealKeys) {
  StandInOptions o = WithProbeSites();
  CoopSitesInto(&o.changes);
  // The pad count the simulated pads answer, and a level end that counts its calls.
  Put(&o.changes, 0x49D480, {0xE8, 0x00, 0x00, 0x00, 0x00, 0x85, 0xC0, 0x90, 0x90, 0x90, 0x90, 0x90, 0xC3});
  Put(&o.changes, 0x480B57, {0xFF, 0x05, 0x80, 0x21, 0x5B, 0x00});
  for (uint32_t at = 0x480B5D; at < 0x480B68; ++at) Put(&o.changes, at, {0x90});
  Put(&o.changes, 0x480B68, {0xC3});
  ModGame g = PrepareModGame("plus_sim_pads", o);
  AddMod(g, "QuennetPlus_probe.dll", "plus_probe.dll");
  WriteText(g.ModsFolder() + "\\QuennetPlus_probe.ini", "[Probe]\r\nSimPads=1\r\n");
  RunModGame(g);
  ASSERT_TRUE(g.done);
  std::vector<std::string> log = ProbeLogOf(g);
  auto has = [&](const std::string& line) { return Logged(log, line); };
  ASSERT_TRUE(has("probe: sim: window in front 1"));
  EXPECT_TRUE(has("sim: keyboard-simulated pads for players 2, 3 and 4: active"));
  EXPECT_TRUE(has("probe: sim: 3 players, player 3's pad: 2 [x 0 y -1 buttons 0001] 3 [x 0 y 0 buttons BEEF] "
                  "4 [x 0 y 0 buttons BEEF]"));
  EXPECT_TRUE(has("probe: sim: 4 players, player 3's pad: 2 [x 0 y -1 buttons 0001] 3 [x 0 y 0 buttons BEEF] "
                  "4 [x 0 y -1 buttons 0001]"));
  EXPECT_TRUE(has("probe: sim: up and down: 3 [x 0 y 0 buttons 0003]"));
  EXPECT_TRUE(has("probe: sim: F9 held: 1 level ends"));
  EXPECT_TRUE(has("probe: sim: F9 pressed again: 2 level ends"));
  EXPECT_EQ(std::count(log.begin(), log.end(), "end of level: F9, instant victory"), 2);
  EXPECT_TRUE(has("probe: sim: in front: 2 [x 0 y -1 buttons 0001] 3 [x 0 y 0 buttons 0003] 4 [x 0 y -1 buttons 0001]"));
  EXPECT_TRUE(has("probe: sim: in the background (ours 0): 2 [x 0 y 0 buttons 0000] 3 [x 0 y 0 buttons 0000] "
                  "4 [x 0 y 0 buttons 0000]"));
}

// The voice lines of DirectSound buffers of Wine's dsound.dll: a playing buffer whose cursor
// stands is shown "PLAYING BUT STILL"; a buffer whose calls fail, a buffer pointer into nothing,
// a stream list that loops and one that points at freed memory leave the game running, and so
// do 100,000 level-script commands at distinct addresses.
TEST(PlusGame, AudioVoicesOfWineBuffersAndBadInput) {
  StandInOptions o = WithProbeSites();
  CoopSitesInto(&o.changes);
  ModGame g = PrepareModGame("plus_audio_voices", o);
  AddMod(g, "QuennetPlus_probe.dll", "plus_probe.dll");
  WriteText(g.ModsFolder() + "\\QuennetPlus_probe.ini", "[Probe]\r\nDetail=1\r\nAudioVoices=1\r\n");
  WriteText(g.Path("QuennetPlus.ini"), "[Log]\r\nDetail=1\r\n");
  RunModGame(g);
  ASSERT_TRUE(g.done);
  std::vector<std::string> log = ProbeLogOf(g);
  auto has = [&](const std::string& line) { return Logged(log, line); };
  ASSERT_TRUE(has("probe: audio: DirectSound made (00000000)"));
  EXPECT_TRUE(LoggedPart(log, "(PLAYING BUT STILL) cursor 0 "));
  EXPECT_TRUE(LoggedPart(log, "audio: stream voice 1: buffer "));
  EXPECT_TRUE(LoggedPart(log, " status FFFFFFFF (stopped) cursor 4294967295 volume 0.0 dB"));
  EXPECT_TRUE(LoggedPart(log, "audio: stream voice 2: buffer DEAD0000 status FFFFFFFF (stopped)"));
  EXPECT_TRUE(has("probe: audio: voices done"));
  EXPECT_TRUE(has("probe: traces: 100000 script calls done"));
  EXPECT_EQ(g.exitCode, 0u);
}

// The sound-bank tables moved to 32 places in the stand-in; a reference of other code leaves
// everything as it was; [Coop] SoundBanks=0 warns.
TEST(PlusGame, SoundBanksOfThirtyTwoPlaces) {
  struct Case {
    const char* name;
    bool changedSite, on;
  } cases[] = {{"banks_moved", false, true}, {"banks_other_code", true, true}, {"banks_off", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandInOptions o = WithProbeSites();
    CoopSitesInto(&o.changes);
    if (c.changedSite) Put32(&o.changes, 0x4662AA, 0x99D664);
    Put32(&o.changes, 0x99D660 + 4 * 6, 0x1234);  // the second table's seventh place in use
    ModGame g = PrepareModGame(std::string("plus_") + c.name, o);
    AddMod(g, "QuennetPlus_probe.dll", "plus_probe.dll");
    WriteText(g.ModsFolder() + "\\QuennetPlus_probe.ini", "[Probe]\r\nSoundBanks=1\r\n");
    WriteText(g.Path("QuennetPlus.ini"), std::string("[Coop]\r\nSoundBanks=") + (c.on ? "1" : "0") + "\r\n");
    RunModGame(g);
    ASSERT_TRUE(g.done);
    std::vector<std::string> log = ProbeLogOf(g);
    auto has = [&](const std::string& line) { return Logged(log, line); };
    if (!c.on) {
      EXPECT_TRUE(has("sound banks: the game's 7 places ([Coop] SoundBanks=0): with extra heroes sounds can go silent"));
      EXPECT_TRUE(LoggedPart(log, "probe: sound banks: 0 rebased, 23 as they were, counts 7 7 7 7"));
    } else if (c.changedSite) {
      EXPECT_TRUE(has("sound banks: unexpected code at 004662AA"));
      EXPECT_TRUE(has("sound banks: NOT moved (the game's 7 places stay)"));
      EXPECT_TRUE(LoggedPart(log, "probe: sound banks: 0 rebased, 22 as they were, counts 7 7 7 7"));
    } else {
      EXPECT_TRUE(has("sound banks: 32 places instead of 7"));
      EXPECT_TRUE(has("probe: sound banks: 23 rebased, 0 as they were, counts 32 32 32 32, second table's place 8 "
                      "FFFFFFFF"));
    }
  }
}

// The audio diagnostics on the stand-in's audio command function and volume groups: a command 1
// the level script repeats logged once, 3000 lines then the limit line and silence until the
// next level, a group fade shown with "->".
TEST(PlusGame, AudioDiagnosticsWithinTheirBudget) {
  StandInOptions o = WithProbeSites();
  CoopSitesInto(&o.changes);
  ModGame g = PrepareModGame("plus_audio", o);
  AddMod(g, "QuennetPlus_probe.dll", "plus_probe.dll");
  WriteText(g.ModsFolder() + "\\QuennetPlus_probe.ini", "[Probe]\r\nAudio=1\r\n");
  RunModGame(g);
  ASSERT_TRUE(g.done);
  std::vector<std::string> log = ProbeLogOf(g);
  auto has = [&](const std::string& line) { return Logged(log, line); };
  EXPECT_TRUE(has("audio diagnostics: active (streams and their stops in the log, at most 3000 lines)"));
  EXPECT_EQ(std::count(log.begin(), log.end(), "audio: command 1 emitter 3 n 0 (1.00 2.00 0.50) from 0045DB4D (level script)"), 1);
  size_t limit = std::find(log.begin(), log.end(), "audio: log limit reached (3000 lines)") - log.begin();
  ASSERT_LT(limit, log.size());
  EXPECT_EQ(std::count(log.begin(), log.end(), "audio: log limit reached (3000 lines)"), 1);
  int audio = 0;
  for (size_t i = 0; i < limit; ++i) audio += log[i].rfind("audio: ", 0) == 0 && log[i].rfind("audio: ", 0) == 0 &&
                                              log[i].rfind("audio diagnostics", 0) != 0;
  EXPECT_EQ(audio, 3000);
  // Nothing more until the next level.
  size_t again = std::find(log.begin(), log.end(), "audio: the log starts again for the new level") - log.begin();
  ASSERT_LT(again, log.size());
  for (size_t i = limit + 1; i < again; ++i) EXPECT_NE(log[i].rfind("audio: ", 0), 0u) << log[i];
  EXPECT_TRUE(LoggedPart(log, "audio: groups (flags 0): 0:0.00 1:0.50-> 2:0.00"));
  EXPECT_TRUE(LoggedPart(log, "audio: command 4 emitter 1 n 5000 "));
}
