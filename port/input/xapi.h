#pragma once
// The console's controller library as host routines: device start, the game's table of connected
// ports, handles per port, state reads with packet numbers, rumble; beside them the mount of the
// utility drive and the refusal to launch an executable that was not translated. Each game's
// binding Part binds them at its own guest addresses with the binding contract (state generation
// on a drawing thread, the routine, EAX, the arguments popped).
#include <cstdint>

#include "kernel/kernel.h"

namespace xapi {

using u32 = uint32_t;

// The game's own device tables (three words each: connected ports, changed ports, one cleared at
// start): the gamepad table, whose address is also the device type the game opens pads with, and
// a second device type's table that is only cleared. Set once per game before the guest starts.
struct Tables {
  u32 gamepad = 0, second = 0;
};
void SetTables(const Tables& tables);

// XInputGetState(handle, state record): 0 with the record written, 6 for an unknown handle,
// 1167 when the port has no pad (the record keeps its old contents), 87 when the record is not
// in guest memory.
u32 GetState(u32 handle, u32 record);

// The launch of another executable (argument 0: the path; argument 1: launch data). False when
// the path names one of the game's translated executables: the game's own routine must run. True
// when the launch was refused (logged): EAX = 2 and the two arguments are popped.
bool RefuseLaunch(X86Context& ctx);

using kernel::Args;
u32 hle_XInitDevices(X86Context& ctx, const Args& a);        // count, types: 0
u32 hle_XInputOpen(X86Context& ctx, const Args& a);          // type, port, slot, polling: handle or 0
u32 hle_XInputClose(X86Context& ctx, const Args& a);         // handle: 0
u32 hle_XInputSetState(X86Context& ctx, const Args& a);      // handle, feedback record: 997, 6 or 87
u32 hle_XMountUtilityDrive(X86Context& ctx, const Args& a);  // format flag: 1

}  // namespace xapi

using xapi::hle_XInitDevices;
using xapi::hle_XInputClose;
using xapi::hle_XInputOpen;
using xapi::hle_XInputSetState;
using xapi::hle_XMountUtilityDrive;
