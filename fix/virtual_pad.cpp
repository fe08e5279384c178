/*
 * Presents a gamepad to the game as a DirectInput device, written as a plain struct with a
 * hand-made method table instead of a C++ class. VirtualPadCreate makes the object; the game must
 * then set a data format and acquire it before it can read. Both ways of reading go through Poll,
 * which fetches the input, scales it by the axis ranges and, when a buffer size is set, queues
 * what changed. PadGetDeviceState writes the latest values in the game's layout, and
 * PadGetDeviceData hands out the queued events.
 */
#include "virtual_pad.h"

#include <cstring>
#include <new>

#include "dinput_wrapper.h"
#include "fix.h"
#include "gamepad.h"
#include "log.h"
#include "pad_logic.h"

// Indexed by player. VirtualPadPlayerOf recognises a pad by its instance GUID, so these must
// differ from each other and from the product GUIDs below; the last digit of the first field does
// that.
const GUID kVirtualPadInstance[2] = {{0x6B1F3C2A, 0x8E4D, 0x4F61, {0x9A, 0x2C, 0x51, 0x7E, 0x0D, 0x33, 0xA4, 0x10}},
                                     {0x6B1F3C2C, 0x8E4D, 0x4F61, {0x9A, 0x2C, 0x51, 0x7E, 0x0D, 0x33, 0xA4, 0x10}}};
const GUID kVirtualPadProduct[2] = {{0x6B1F3C2B, 0x8E4D, 0x4F61, {0x9A, 0x2C, 0x51, 0x7E, 0x0D, 0x33, 0xA4, 0x10}},
                                    {0x6B1F3C2D, 0x8E4D, 0x4F61, {0x9A, 0x2C, 0x51, 0x7E, 0x0D, 0x33, 0xA4, 0x10}}};
const char* const kVirtualPadName[2] = {"Quennet Fix Gamepad", "Quennet Fix Gamepad 2"};

namespace {

constexpr DWORD kPadDeviceType = 0x215;  // a gamepad of the standard sub-type
constexpr DWORD kObjectInstanceSize = sizeof(DIDEVICEOBJECTINSTANCEA);      // 316
// The shorter structures of DirectInput 3 are the smallest sizes accepted, so callers built for
// the older interface work too.
constexpr DWORD kObjectInstanceSizeDx3 = sizeof(DIDEVICEOBJECTINSTANCE_DX3A);
constexpr DWORD kDeviceInstanceSizeDx3 = sizeof(DIDEVICEINSTANCE_DX3A);
constexpr DWORD kEventSize = sizeof(DIDEVICEOBJECTDATA);  // 20

// The object behind the interface pointer. The table must stay the first member, because a COM
// caller finds the methods through the pointer at the start of the object; a virtual function or a
// field before it would break that.
struct VirtualGamepad {
  const void* const* table;
  volatile LONG references;
  int player;
  bool acquired;
  HANDLE event;
  bool formatSet;
  // Meaningful only while formatSet is true; PadAcquire refuses without it, so the reading methods
  // can rely on it.
  PadFormat format;
  // Indexed by object number, which works because the axes are the first kPadAxisCount objects.
  PadAxisRange ranges[kPadAxisCount];
  DWORD bufferSize;  // 0: not buffered
  PadEventRing events;
  // Grows by one for each event, across polls, so the game can put events in order.
  uint32_t sequence;
  // Values of the last poll: the base for finding changes, and the source PadGetDeviceState writes
  // from.
  uint32_t previous[kPadObjectCount];
  bool previousValid;
};

const GUID* GuidOf(PadKind kind) {
  switch (kind) {
    case PadKind::X: return &GUID_XAxis;
    case PadKind::Y: return &GUID_YAxis;
    case PadKind::Z: return &GUID_ZAxis;
    case PadKind::Rx: return &GUID_RxAxis;
    case PadKind::Ry: return &GUID_RyAxis;
    case PadKind::Rz: return &GUID_RzAxis;
    case PadKind::Pov: return &GUID_POV;
    default: return &GUID_Button;
  }
}

// A null GUID in a data format means that any kind of object will do. The search goes through
// GuidOf, so the two directions cannot drift apart.
PadKind KindOf(const GUID* guid) {
  if (!guid) return PadKind::Any;
  for (PadKind k : {PadKind::X, PadKind::Y, PadKind::Z, PadKind::Rx, PadKind::Ry, PadKind::Rz, PadKind::Pov,
                    PadKind::Button})
    if (IsEqualGUID(*guid, *GuidOf(k))) return k;
  return PadKind::Other;
}

// Also false for -1, so a failed FindObject can be passed straight in.
bool IsAxis(int object) { return object >= 0 && object < kPadAxisCount; }

// The game's offset of an object when the format maps it, else its own.
DWORD OffsetOf(const VirtualGamepad* pad, int object) {
  int entry = pad->formatSet ? pad->format.objectEntry[object] : -1;
  return entry >= 0 ? pad->format.entry[entry].offset : PadObjectAt(object).offset;
}

// An object addressed by offset (the format entry with that offset) or by id; -1 when none.
int FindObject(const VirtualGamepad* pad, DWORD obj, DWORD how) {
  if (how == DIPH_BYOFFSET) {
    if (!pad->formatSet) return -1;
    for (int e = 0; e < pad->format.entries; ++e)
      if (pad->format.entry[e].offset == obj) return pad->format.entryObject[e];
    return -1;
  }
  if (how == DIPH_BYID) {
    // Compares the low 24 bits, which hold the object's type and instance number; the flag bits
    // above them are ignored.
    for (int o = 0; o < kPadObjectCount; ++o)
      if ((PadObjectAt(o).type & 0xFFFFFF) == (obj & 0xFFFFFF)) return o;
  }
  return -1;
}

// The caller's size decides how much is cleared and reported. It must be at least the DirectInput
// 3 size, since the name is written in either case.
void FillObject(const VirtualGamepad* pad, int object, DIDEVICEOBJECTINSTANCEA* out, DWORD size) {
  const PadObject& o = PadObjectAt(object);
  std::memset(out, 0, size);
  out->dwSize = size;
  out->guidType = *GuidOf(o.kind);
  out->dwOfs = OffsetOf(pad, object);
  out->dwType = o.type;
  out->dwFlags = IsAxis(object) ? kDiAspectPosition : 0;
  lstrcpynA(out->tszName, o.name, MAX_PATH);
}

// Reads the controller once and replaces the previous values. Any caller on a buffered pad queues
// events this way, including PadGetDeviceState.
void Poll(VirtualGamepad* pad) {
  PadInput input;
  GamepadPoll(pad->player, &input);
  uint32_t values[kPadObjectCount];
  PadObjectValues(input, pad->ranges, values);
  // After Acquire or a new format there is nothing to compare with, so the first poll only takes a
  // base; a button already held down then makes no event.
  if (pad->bufferSize && pad->previousValid && pad->formatSet) {
    // The game may ask for any buffer size, but the ring holds no more than kCapacity events.
    int limit = pad->bufferSize < PadEventRing::kCapacity ? static_cast<int>(pad->bufferSize) : PadEventRing::kCapacity;
    DWORD now = GetTickCount();
    for (int o = 0; o < kPadObjectCount; ++o) {
      int entry = pad->format.objectEntry[o];
      // An object the game's format does not map has no offset to report, so its changes are not
      // queued.
      if (entry < 0 || values[o] == pad->previous[o]) continue;
      pad->events.Push({pad->format.entry[entry].offset, values[o], now, ++pad->sequence, 0}, limit);
    }
  }
  std::memcpy(pad->previous, values, sizeof values);
  pad->previousValid = true;
}

// Slots, in interface order.

HRESULT WINAPI PadQueryInterface(VirtualGamepad* self, REFIID iid, void** out) {
  // Answers five interface IDs with the same pointer. That works because each newer
  // IDirectInputDevice version keeps the older methods in place and adds its own at the end, so
  // one table fits them all.
  if (!out) return E_POINTER;
  for (const IID* own : {&IID_IUnknown, &IID_IDirectInputDevice8A, &IID_IDirectInputDevice7A,
                         &IID_IDirectInputDevice2A, &IID_IDirectInputDeviceA}) {
    if (IsEqualIID(iid, *own)) {
      InterlockedIncrement(&self->references);
      *out = self;
      return S_OK;
    }
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG WINAPI PadAddRef(VirtualGamepad* self) { return static_cast<ULONG>(InterlockedIncrement(&self->references)); }

// The memory came from HeapAlloc with placement new, so the last release runs the destructor by
// hand and then frees the block; delete would not match.
ULONG WINAPI PadRelease(VirtualGamepad* self) {
  LONG left = InterlockedDecrement(&self->references);
  if (left == 0) {
    self->~VirtualGamepad();
    HeapFree(GetProcessHeap(), 0, self);
  }
  return static_cast<ULONG>(left);
}

HRESULT WINAPI PadGetCapabilities(VirtualGamepad*, DIDEVCAPS* caps) {
  InputNoteCall("GetCapabilities");
  if (!caps || caps->dwSize < sizeof(DIDEVCAPS_DX3)) return E_INVALIDARG;
  // The size is read before the structure is cleared, and limited to what this code knows. The
  // fields set below are all in the DirectInput 3 version as well.
  DWORD size = caps->dwSize < sizeof(DIDEVCAPS) ? caps->dwSize : sizeof(DIDEVCAPS);
  std::memset(caps, 0, size);
  caps->dwSize = size;
  caps->dwFlags = DIDC_ATTACHED | DIDC_EMULATED;
  caps->dwDevType = kPadDeviceType;
  caps->dwAxes = kPadAxisCount;
  caps->dwButtons = kPadButtonCount;
  caps->dwPOVs = 1;
  return DI_OK;
}

HRESULT WINAPI PadEnumObjects(VirtualGamepad* self, LPDIENUMDEVICEOBJECTSCALLBACKA callback, void* ref, DWORD flags) {
  InputNoteCall("EnumObjects");
  if (!callback) return E_INVALIDARG;
  for (int o = 0; o < kPadObjectCount; ++o) {
    // Only the type bits in the low byte are compared, so one common bit is enough: DIDFT_AXIS is
    // 3 and matches both relative and absolute axes. DIDFT_ALL is 0 and needs its own test.
    if (flags != DIDFT_ALL && !(PadObjectAt(o).type & flags & 0xFF)) continue;
    DIDEVICEOBJECTINSTANCEA instance;
    FillObject(self, o, &instance, kObjectInstanceSize);
    // The callback ending the listing early is no error, so the result is still DI_OK.
    if (callback(&instance, ref) == DIENUM_STOP) break;
  }
  return DI_OK;
}

// The property's number for the predefined ones (MAKEDIPROP), 0 for any other GUID.
uintptr_t PropertyId(REFGUID property) {
  // A predefined property is a small number passed as a reference, for example 4 for the range.
  // Only the address may be looked at; reading a GUID from it would crash.
  uintptr_t id = reinterpret_cast<uintptr_t>(&property);
  return id < 0x10000 ? id : 0;
}

// The numbers dinput.h gives to MAKEDIPROP for these properties.
enum : uintptr_t { kBufferSize = 1, kAxisMode = 2, kGranularity = 3, kRange = 4, kDeadZone = 5, kSaturation = 6,
                   kInstanceName = 13, kProductName = 14 };

HRESULT WINAPI PadGetProperty(VirtualGamepad* self, REFGUID property, DIPROPHEADER* header) {
  InputNoteCall("GetProperty");
  if (!header) return E_INVALIDARG;
  uintptr_t id = PropertyId(property);
  // Shared answer for the properties that hold one number; the header's own size field tells
  // whether there is room for it.
  auto dword = [&](DWORD value) {
    if (header->dwSize < sizeof(DIPROPDWORD)) return E_INVALIDARG;
    reinterpret_cast<DIPROPDWORD*>(header)->dwData = value;
    return DI_OK;
  };
  switch (id) {
    case kBufferSize:
      return dword(self->bufferSize);
    case kAxisMode:
      return dword(DIPROPAXISMODE_ABS);
    case kGranularity:
      return dword(1);
    case kInstanceName:
    case kProductName: {
      if (header->dwSize < sizeof(DIPROPSTRING)) return E_INVALIDARG;
      auto* text = reinterpret_cast<DIPROPSTRING*>(header);
      MultiByteToWideChar(CP_ACP, 0, kVirtualPadName[self->player], -1, text->wsz, MAX_PATH);
      return DI_OK;
    }
    case kRange:
    case kDeadZone:
    case kSaturation: {
      // A question about the whole device is answered with the first axis. A button, the POV or an
      // unknown object gives DIERR_OBJECTNOTFOUND.
      int object = header->dwHow == DIPH_DEVICE ? 0 : FindObject(self, header->dwObj, header->dwHow);
      if (!IsAxis(object)) return DIERR_OBJECTNOTFOUND;
      const PadAxisRange& r = self->ranges[object];
      if (id == kDeadZone) return dword(r.deadZone);
      if (id == kSaturation) return dword(r.saturation);
      if (header->dwSize < sizeof(DIPROPRANGE)) return E_INVALIDARG;
      auto* range = reinterpret_cast<DIPROPRANGE*>(header);
      range->lMin = r.min;
      range->lMax = r.max;
      return DI_OK;
    }
    default:
      return E_NOTIMPL;
  }
}

// Stores the buffer size and the per-axis range, dead zone and saturation, which the next Poll
// uses. Other properties are accepted without effect, so a game that sets them does not see an
// error.
HRESULT WINAPI PadSetProperty(VirtualGamepad* self, REFGUID property, const DIPROPHEADER* header) {
  InputNoteCall("SetProperty");
  if (!header) return E_INVALIDARG;
  uintptr_t id = PropertyId(property);
  if (id == kBufferSize) {
    if (header->dwSize < sizeof(DIPROPDWORD)) return E_INVALIDARG;
    // Kept as the game gave it, so PadGetProperty returns the same number; Poll applies the ring's
    // own limit. Zero turns buffering off.
    self->bufferSize = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
    return DI_OK;
  }
  if (id != kRange && id != kDeadZone && id != kSaturation) return DI_OK;
  if (header->dwSize < (id == kRange ? sizeof(DIPROPRANGE) : sizeof(DIPROPDWORD))) return E_INVALIDARG;
  // With DIPH_DEVICE the loop covers all axes; otherwise both ends are set to the one axis
  // addressed.
  int first = 0, last = kPadAxisCount - 1;
  if (header->dwHow != DIPH_DEVICE) {
    int object = FindObject(self, header->dwObj, header->dwHow);
    if (object < 0) return DIERR_OBJECTNOTFOUND;
    if (!IsAxis(object)) return DI_OK;  // a button or the POV: nothing to set
    first = last = object;
  }
  for (int a = first; a <= last; ++a) {
    PadAxisRange& r = self->ranges[a];
    if (id == kRange) {
      const auto* range = reinterpret_cast<const DIPROPRANGE*>(header);
      r.min = range->lMin;
      r.max = range->lMax;
    } else {
      DWORD value = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
      // DirectInput counts both values in ten-thousandths of the axis travel, so 10000 is the
      // whole of it and 12000 is stored as 10000.
      if (value > 10000) value = 10000;
      (id == kDeadZone ? r.deadZone : r.saturation) = value;
    }
  }
  return DI_OK;
}

// Needs a data format first, as DirectInput does. Acquiring twice gives S_FALSE, which is still a
// success code, and keeps the base for events.
HRESULT WINAPI PadAcquire(VirtualGamepad* self) {
  InputNoteCall("Acquire");
  if (!self->formatSet) return E_INVALIDARG;
  if (self->acquired) return S_FALSE;
  self->acquired = true;
  // Input that changed while the pad was not acquired must not appear as events.
  self->previousValid = false;
  return DI_OK;
}

HRESULT WINAPI PadUnacquire(VirtualGamepad* self) {
  InputNoteCall("Unacquire");
  if (!self->acquired) return S_FALSE;
  self->acquired = false;
  return DI_OK;
}

HRESULT WINAPI PadGetDeviceState(VirtualGamepad* self, DWORD size, void* data) {
  InputNoteCall("GetDeviceState");
  if (!self->acquired) return DIERR_NOTACQUIRED;
  // The size must match the format exactly, because PadWriteState fills a buffer laid out by that
  // format.
  if (!data || size != self->format.dataSize) return E_INVALIDARG;
  Poll(self);
  PadWriteState(self->format, self->previous, static_cast<uint8_t*>(data));
  return DI_OK;
}

// Polls, then copies the oldest events out and removes them unless DIGDD_PEEK is given. With a
// null data pointer nothing is copied, but the events are still counted and removed, which is how
// a game empties the buffer.
HRESULT WINAPI PadGetDeviceData(VirtualGamepad* self, DWORD recordSize, DIDEVICEOBJECTDATA* data, DWORD* count,
                                DWORD flags) {
  InputNoteCall("GetDeviceData");
  if (!self->acquired) return DIERR_NOTACQUIRED;
  if (!self->bufferSize) return DIERR_NOTBUFFERED;
  if (!count) return E_INVALIDARG;
  Poll(self);
  // Takes the smaller of what the game has room for and what is waiting: room for 16 with 3
  // waiting gives 3.
  DWORD n = *count < static_cast<DWORD>(self->events.count()) ? *count : static_cast<DWORD>(self->events.count());
  if (data) {
    // The game's record size is the step between records, while at most 20 bytes are written to
    // each. An older 16-byte record gets the first four fields and no appData.
    DWORD copy = recordSize < kEventSize ? recordSize : kEventSize;
    for (DWORD i = 0; i < n; ++i) {
      const PadEvent& e = self->events.At(static_cast<int>(i));
      const DWORD fields[5] = {e.offset, e.data, e.time, e.sequence, e.appData};
      std::memcpy(reinterpret_cast<uint8_t*>(data) + static_cast<size_t>(i) * recordSize, fields, copy);
    }
  }
  if (!(flags & DIGDD_PEEK)) self->events.Drop(static_cast<int>(n));
  *count = n;
  // The overflow result is a success code, so the events handed out are valid, but some were lost
  // before them or among them.
  return self->events.TakeOverflow() ? DI_BUFFEROVERFLOW : DI_OK;
}

// Translates the game's description of its state buffer into a PadFormat. It is refused while
// acquired, so the layout cannot change under a game that is reading. Entries beyond
// kPadFormatEntriesMax are left out.
HRESULT WINAPI PadSetDataFormat(VirtualGamepad* self, const DIDATAFORMAT* format) {
  if (!format || !format->rgodf) return E_INVALIDARG;
  if (self->acquired) return DIERR_ACQUIRED;
  int count = format->dwNumObjs < kPadFormatEntriesMax ? static_cast<int>(format->dwNumObjs) : kPadFormatEntriesMax;
  PadFormatEntry entries[kPadFormatEntriesMax];
  for (int e = 0; e < count; ++e) {
    const DIOBJECTDATAFORMAT& in = format->rgodf[e];
    entries[e] = {KindOf(in.pguid), in.dwOfs, in.dwType};
  }
  PadMapFormat(entries, count, format->dwDataSize, &self->format);
  self->formatSet = true;
  // Events carry offsets of the format, so comparing starts afresh with the new one.
  self->previousValid = false;
  if (InputLogsCalls())
    LogPrint("gamepad: data format %lu bytes, %d entries, %d mapped to the virtual pad", format->dwDataSize, count,
             self->format.mapped);
  if (self->format.outside) {
    // One counter for all pads, so a game that sets its format again and again writes at most
    // eight of these lines.
    static volatile LONG lines = 0;
    if (InterlockedIncrement(&lines) <= 8)
      LogPrint("gamepad: the game's data format places %d of its %d entries outside its %lu bytes; they stay unset",
               self->format.outside, count, format->dwDataSize);
  }
  return DI_OK;
}

HRESULT WINAPI PadSetEventNotification(VirtualGamepad* self, HANDLE event) {
  InputNoteCall("SetEventNotification");
  self->event = event;
  return DI_OK;
}

HRESULT WINAPI PadSetCooperativeLevel(VirtualGamepad*, HWND, DWORD) {
  InputNoteCall("SetCooperativeLevel");
  return DI_OK;
}

HRESULT WINAPI PadGetObjectInfo(VirtualGamepad* self, DIDEVICEOBJECTINSTANCEA* out, DWORD obj, DWORD how) {
  InputNoteCall("GetObjectInfo");
  if (!out || out->dwSize < kObjectInstanceSizeDx3) return E_INVALIDARG;
  int object = FindObject(self, obj, how);
  if (object < 0) return DIERR_OBJECTNOTFOUND;
  // The size is passed by value before FillObject clears the structure, so the caller's dwSize is
  // not lost.
  FillObject(self, object, out, out->dwSize < kObjectInstanceSize ? out->dwSize : kObjectInstanceSize);
  return DI_OK;
}

HRESULT WINAPI PadGetDeviceInfo(VirtualGamepad* self, DIDEVICEINSTANCEA* out) {
  InputNoteCall("GetDeviceInfo");
  if (!out || out->dwSize < kDeviceInstanceSizeDx3) return E_INVALIDARG;
  VirtualPadIdentity(self->player, out);
  return DI_OK;
}

HRESULT WINAPI PadRunControlPanel(VirtualGamepad*, HWND, DWORD) { return DI_OK; }
HRESULT WINAPI PadInitialize(VirtualGamepad*, HINSTANCE, DWORD, REFGUID) { return DI_OK; }

HRESULT WINAPI PadCreateEffect(VirtualGamepad*, REFGUID, const void*, void** effect, IUnknown*) {
  InputNoteCall("CreateEffect (rumble, not yet supported)");
  // The caller's pointer is cleared so that it does not hold an old value after the failure.
  if (effect) *effect = nullptr;
  return E_NOTIMPL;
}

HRESULT WINAPI PadEnumEffects(VirtualGamepad*, void*, void*, DWORD) {
  InputNoteCall("EnumEffects");
  // Success without calling the callback tells the game that there are no effects.
  return DI_OK;
}

HRESULT WINAPI PadGetEffectInfo(VirtualGamepad*, void*, REFGUID) { return DIERR_DEVICENOTREG; }
// With WINAPI on 32-bit x86 the called function removes its arguments from the stack, so a stub
// must have the same parameters in size as the method it stands for. That is why there are several
// stubs and not one; the numbers beside them are table slots.
HRESULT WINAPI PadNotImpl1(VirtualGamepad*, void*) { return E_NOTIMPL; }             // 21, 24, 31
HRESULT WINAPI PadNotImplDword(VirtualGamepad*, DWORD) { return E_NOTIMPL; }          // 22
HRESULT WINAPI PadEnumCreated(VirtualGamepad*, void*, void*, DWORD) { return DI_OK; }  // 23

HRESULT WINAPI PadPoll(VirtualGamepad* self) {
  InputNoteCall("Poll");
  if (!self->acquired) return DIERR_NOTACQUIRED;
  // Without a buffer there is nothing to collect here, since PadGetDeviceState polls for itself.
  if (self->bufferSize) Poll(self);
  return DI_OK;
}

HRESULT WINAPI PadNotImpl4(VirtualGamepad*, DWORD, const void*, DWORD*, DWORD) { return E_NOTIMPL; }  // 26
HRESULT WINAPI PadNotImplFile(VirtualGamepad*, const char*, void*, void*, DWORD) { return E_NOTIMPL; }  // 27
HRESULT WINAPI PadNotImplWrite(VirtualGamepad*, const char*, DWORD, void*, DWORD) { return E_NOTIMPL; }  // 28
HRESULT WINAPI PadNotImplMap(VirtualGamepad*, void*, const char*, DWORD) { return E_NOTIMPL; }  // 29, 30

// Drops the function's type so that methods with different parameters fit in one table; the caller
// supplies the right type again through the interface.
template <typename Fn>
const void* Slot(Fn fn) {
  return reinterpret_cast<const void*>(fn);
}

// The position of an entry is its meaning: the order is that of IDirectInputDevice8A, from
// QueryInterface at 0 to GetImageInfo at 31. An entry moved or left out would make the game call
// the wrong method.
const void* const kPadTable[32] = {
    Slot(&PadQueryInterface),       Slot(&PadAddRef),          Slot(&PadRelease),
    Slot(&PadGetCapabilities),      Slot(&PadEnumObjects),     Slot(&PadGetProperty),
    Slot(&PadSetProperty),          Slot(&PadAcquire),         Slot(&PadUnacquire),
    Slot(&PadGetDeviceState),       Slot(&PadGetDeviceData),   Slot(&PadSetDataFormat),
    Slot(&PadSetEventNotification), Slot(&PadSetCooperativeLevel), Slot(&PadGetObjectInfo),
    Slot(&PadGetDeviceInfo),        Slot(&PadRunControlPanel), Slot(&PadInitialize),
    Slot(&PadCreateEffect),         Slot(&PadEnumEffects),     Slot(&PadGetEffectInfo),
    Slot(&PadNotImpl1),             Slot(&PadNotImplDword),    Slot(&PadEnumCreated),
    Slot(&PadNotImpl1),             Slot(&PadPoll),            Slot(&PadNotImpl4),
    Slot(&PadNotImplFile),          Slot(&PadNotImplWrite),    Slot(&PadNotImplMap),
    Slot(&PadNotImplMap),           Slot(&PadNotImpl1),
};

}  // namespace

// Gives the player index, 0 or 1, or -1 for a GUID that is not ours. The second pad is recognised
// only while the second controller is switched on in the settings.
int VirtualPadPlayerOf(REFGUID guid) {
  if (IsEqualGUID(guid, kVirtualPadInstance[0])) return 0;
  if (IsEqualGUID(guid, kVirtualPadInstance[1]) && g_settings.secondController) return 1;
  return -1;
}

// The caller must set dwSize first, to at least the DirectInput 3 size; it is read before the
// structure is cleared. Fields after the names stay zero. The player indexes the tables above and
// must be 0 or 1.
void VirtualPadIdentity(int player, DIDEVICEINSTANCEA* out) {
  DWORD size = out->dwSize < sizeof(DIDEVICEINSTANCEA) ? out->dwSize : sizeof(DIDEVICEINSTANCEA);
  std::memset(out, 0, size);
  out->dwSize = size;
  out->guidInstance = kVirtualPadInstance[player];
  out->guidProduct = kVirtualPadProduct[player];
  out->dwDevType = kPadDeviceType;
  lstrcpynA(out->tszInstanceName, kVirtualPadName[player], MAX_PATH);
  lstrcpynA(out->tszProductName, kVirtualPadName[player], MAX_PATH);
}

HRESULT VirtualPadCreate(int player, IDirectInputDevice8A** out) {
  // The process heap is used because PadRelease gives the block back there; the two have to stay a
  // pair.
  void* memory = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(VirtualGamepad));
  if (!memory) {
    *out = nullptr;
    return E_OUTOFMEMORY;
  }
  // Placement new constructs the members in the raw block, which zeroed memory alone would not do.
  auto* pad = new (memory) VirtualGamepad();
  pad->table = kPadTable;
  // This first reference belongs to the caller, whose Release destroys the pad if no others were
  // added.
  pad->references = 1;
  pad->player = player;
  *out = reinterpret_cast<IDirectInputDevice8A*>(pad);
  return DI_OK;
}
