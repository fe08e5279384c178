// The game's versus functions in the stand-in for the versus tests: each game function the mod
// calls or wraps is a jump through a slot that the probe fills with a recording function of its
// own; the sites the mod patches hold the game's bytes, and small entries call through them as
// the game's code does (the game test writes them).
#pragma once

#include <cstdint>

constexpr uint32_t kPvpSlots = 0x5B3200;  // one dword a slot

enum PvpSlot : uint32_t {
  kPvpTarget435E20, kPvpTarget435F50, kPvpTarget439E40, kPvpTarget419020, kPvpTarget43E710, kPvpLockOn,
  kPvpOwner, kPvpCollision, kPvpCollide, kPvpSpearHit, kPvpSpearState,
  kPvpFall, kPvpUpdate, kPvpCreate, kPvpAudio, kPvpBone, kPvpEffect, kPvpBoneName,
  kPvpPlace, kPvpPlaceTwin, kPvpMove, kPvpRefresh, kPvpOpen, kPvpMap6990, kPvpMap69B0, kPvpMap6A90,
  kPvpSlotCount
};

struct PvpThunk {
  uint32_t function;
  PvpSlot slot;
};
constexpr PvpThunk kPvpThunks[] = {
    {0x435E20, kPvpTarget435E20}, {0x435F50, kPvpTarget435F50}, {0x439E40, kPvpTarget439E40},
    {0x419020, kPvpTarget419020}, {0x43E710, kPvpTarget43E710}, {0x43F3F0, kPvpLockOn},
    {0x4019E0, kPvpOwner},        {0x4543A0, kPvpCollision},    {0x412E30, kPvpCollide},
    {0x452FE0, kPvpSpearHit},     {0x452530, kPvpSpearState},   {0x434ED0, kPvpFall},
    {0x434D80, kPvpUpdate},       {0x412140, kPvpCreate},       {0x461930, kPvpAudio},
    {0x45ECE0, kPvpBone},         {0x401650, kPvpEffect},       {0x4954E0, kPvpBoneName},
    {0x4F11A0, kPvpPlace},        {0x482230, kPvpPlaceTwin},    {0x4F16A0, kPvpMove},
    {0x4F1500, kPvpRefresh},      {0x4F1590, kPvpOpen},         {0x4F6990, kPvpMap6990},
    {0x4F69B0, kPvpMap69B0},      {0x4F6A90, kPvpMap6A90}};

// Entries the probe calls, each as the game's code reaches the site (cdecl, arguments as given):
// the three melee functions (attacker, record) -> the class the code after the site read.
constexpr uint32_t kPvpMeleeEntries[3] = {0x415260, 0x415460, 0x415790};
// (shooter, target, side, other side) -> 1 sides differ, 2 equal sides, 3 a hit on the other side.
constexpr uint32_t kPvpProjectileEntry = 0x454C20;
// (receiver, id, payload, x, sender) through the call at 0x43C697.
constexpr uint32_t kPvpExecutionEntry = 0x43C683;
// Two arguments through the dword of each pointer site (rows 4 to 10, 13 to 15 in their order),
// three through the fall and update method entries.
constexpr uint32_t kPvpDwordSites[10] = {0x435F0D, 0x4360ED, 0x43A057, 0x43B4B4, 0x43F52E,
                                         0x41920F, 0x43E871, 0x454EF6, 0x454F25, 0x4534B5};
constexpr uint32_t kPvpDwordValues[10] = {0x435E20, 0x435F50, 0x439E40, 0x439E40, 0x43F3F0,
                                          0x419020, 0x43E710, 0x4543A0, 0x4543A0, 0x452FE0};
constexpr uint32_t kPvpDwordEntries = 0x530C00;  // 32 bytes each, in the order above
constexpr uint32_t kPvpFallEntry = 0x530D40, kPvpUpdateEntry = 0x530D60;
constexpr uint32_t kPvpFallSlot = 0x56142C, kPvpUpdateSlot = 0x561428;
// Calls at the map sites (an entry before each: its arguments, the call, the return) and at the
// five object-creation sites.
constexpr uint32_t kPvpPlaceSites[4] = {0x4F14D0, 0x4F1537, 0x4F17EA, 0x4F844E};
constexpr uint32_t kPvpTwinSites[3] = {0x480A2A, 0x4825AD, 0x4F8505};
constexpr uint32_t kPvpMoveSite = 0x4F8391, kPvpOpenSite = 0x4EA602;
constexpr uint32_t kPvpCreateSites[5] = {0x4122EF, 0x44BA2F, 0x44F0E3, 0x45413E, 0x48E8E5};
