/*
 * Makes the game's on-screen texts name controller buttons, hides the mouse pointer while a
 * controller is in use and connects rumble. The install functions compare the game's code with
 * expected bytes and then redirect it, by rewritten calls, jumps or small code caves, to the
 * extern "C" functions at the end. Those ask for a button name and go back to the game's own text
 * when there is none. Names pass through one buffer inside the game, so a name must be copied
 * before the next is asked for.
 */
#include "hints.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "fix.h"
#include "game.h"
#include "gamepad.h"
#include "icons.h"
#include "log.h"
#include "pad_logic.h"
#include "patch.h"
#include "x86_code.h"

namespace {

// How much of the game's shared name buffer is checked and written, terminator included.
constexpr size_t kNameBufferSize = 32;
constexpr size_t kTextSize = 64;  // what the fix writes into a game text buffer, at most

using PromptFn = const char*(__cdecl*)(int, int, int, int, int);
// Set by Prompts before the jump to GamepadPromptName is written, since that function calls
// through it.
PromptFn g_promptTrampoline = nullptr;

// Where the mouse pointer was last seen and when it got there; GamepadHidePointer keeps it up to
// date.
struct Pointer {
  bool known = false;
  int x = 0, y = 0;
  DWORD moved = 0;  // odd, 0 = never
};
Pointer g_pointer;

uint32_t Address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

const char* GameKeyName(int code) {
  return reinterpret_cast<const char*(__cdecl*)(int)>(kGameKeyName)(code);
}

// The style in use, or false for "original" (the game's own names).
bool StyleInUse(PadStyle* style, bool* ps5) {
  // Asked even when the settings fix a style, because this call also gets ps5. For "original" the
  // function returns false and leaves style unset, so callers must test the result first.
  PadStyle controller = GamepadControllerStyle(ps5);
  switch (g_settings.buttonNames) {
    case ButtonNames::Original: return false;
    case ButtonNames::Xbox: *style = kStyleXbox; return true;
    case ButtonNames::PlayStation: *style = kStylePlayStation; return true;
    case ButtonNames::Nintendo: *style = kStyleNintendo; return true;
    default: *style = controller; return true;
  }
}

// The name of a virtual button when the virtual pad is in use, else null.
const char* NameInUse(int virtualButton) {
  // The text lies in the game's shared name buffer and is overwritten by the next name.
  return GamepadVirtualPadInUse() ? GamepadButtonName(virtualButton) : nullptr;
}

// Cuts long text and always ends it: with a size of 32 at most 31 characters are kept. Null
// becomes an empty text.
void Copy(char* to, const char* from, size_t size) {
  std::snprintf(to, size, "%s", from ? from : "");
}

// Two names at once: the first is copied out of the shared name buffer before the second.
bool TwoNames(char first[kNameBufferSize], const char** second) {
  // Virtual buttons 6 and 7 are the two special ability buttons, as in GamepadSpecialText.
  const char* a = NameInUse(6);
  if (!a) return false;
  Copy(first, a, kNameBufferSize);
  *second = NameInUse(7);
  // The second name still lies in the shared buffer, so the caller has to use it before any other
  // name is asked for.
  return *second != nullptr;
}

const char* StyleLabel() {
  switch (g_settings.buttonNames) {
    case ButtonNames::Xbox: return "Xbox";
    case ButtonNames::PlayStation: return "PlayStation";
    case ButtonNames::Nintendo: return "Nintendo";
    case ButtonNames::Original: return "original";
    default: return "auto";
  }
}

// Replaces `length` bytes of game code with a call, only if they are the expected ones. The length
// must be 5 to 32: a call takes 5 bytes and the buffer holds 32.
bool WriteCall(uintptr_t site, const uint8_t* expected, size_t length, const void* target) {
  if (!PatchMatches(site, expected, length)) return false;
  uint8_t code[32];
  X86EncodeBranch(code, kX86Call, static_cast<uint32_t>(site), Address(target));
  // Fills the rest with no-operations so that no half instruction is left: for a length of 8,
  // three of them follow the call.
  std::memset(code + 5, kX86Nop, length - 5);
  return PatchWrite(site, code, length);
}

void HelpHint() {
  if (WriteCall(kGameHelpHint, kGameHelpHintBytes, sizeof kGameHelpHintBytes, reinterpret_cast<const void*>(&GamepadHelpHintName)))
    LogPrint("gamepad: menu Help hint follows the controller");
  else
    LogPrint("gamepad: menu Help hint code not recognised");
}

// The two calls keep their argument, so the replacement has the same signature as the game's
// function. One site can succeed without the other; the log gives the count.
void MenuHints() {
  int written = 0;
  for (uintptr_t site : kGameHintCalls)
    written += PatchCall(site, kGameKeyName, reinterpret_cast<const void*>(&GamepadHintKeyName)) ? 1 : 0;
  if (written == 2)
    LogPrint("gamepad: menu Select/Back/Level Info hints follow the controller");
  else
    LogPrint("gamepad: menu hint code not recognised (%d of 2)", written);
}

// Four separate rewrites: one text for each button, the text for both, and the pair function. Each
// is tested and counted alone, and those that fit stay in place when another doesn't.
void SpecialTexts() {
  int written = 0;
  for (int k = 0; k < 2; ++k) {
    uintptr_t site = kGameSpecialSites[k];
    // 34 bytes are replaced, and the opcode of a short jump must follow at offset 34. This
    // confirms the end of the replaced block beyond the bytes compared.
    if (!PatchMatches(site, kGameSpecialBytes[k], sizeof kGameSpecialBytes[k]) || !PatchIsReadable(site, 36) ||
        *reinterpret_cast<const uint8_t*>(site + 34) != 0xEB)
      continue;
    uint8_t code[34];
    std::memset(code, kX86Nop, sizeof code);
    // The writer gets the game address, not the buffer's, because calls and jumps are encoded
    // relative to where they will run.
    X86Writer w(code, sizeof code, static_cast<uint32_t>(site));
    w.Bytes({0x6A, static_cast<uint8_t>(k)});  // push k
    w.Branch(kX86Call, Address(reinterpret_cast<const void*>(&GamepadSpecialText)));
    w.Bytes({0x83, 0xC4, 0x04});  // add esp, 4
    // The new code takes 2 + 5 + 3 + 5 = 15 bytes; this jump leaves the block, so the 19
    // no-operations after it are not reached.
    w.Branch(kX86Jump, kGameSpecialResume);
    written += w.ok && PatchWrite(site, code, sizeof code) ? 1 : 0;
  }
  if (PatchMatches(kGameSpecialBoth, kGameSpecialBothBytes, sizeof kGameSpecialBothBytes)) {
    uint8_t code[26];
    std::memset(code, kX86Nop, sizeof code);
    X86Writer w(code, sizeof code, static_cast<uint32_t>(kGameSpecialBoth));
    w.Bytes({0x47, 0x57});  // inc edi; push edi (the buffer)
    w.Branch(kX86Call, Address(reinterpret_cast<const void*>(&GamepadSpecialBothText)));
    // Removes the pushed argument. No jump follows here: the 16 remaining no-operations run
    // through to the game's next instruction.
    w.Bytes({0x83, 0xC4, 0x04});
    written += w.ok && PatchWrite(kGameSpecialBoth, code, sizeof code) ? 1 : 0;
  }
  if (PatchMatches(kGameSpecialPair, kGameSpecialPairBytes, sizeof kGameSpecialPairBytes)) {
    uint8_t jump[5];
    // A jump instead of a call leaves the stack as the game's caller set it up, so
    // GamepadSpecialPairText gets the arguments directly and returns to that caller.
    X86EncodeBranch(jump, kX86Jump, static_cast<uint32_t>(kGameSpecialPair),
                    Address(reinterpret_cast<const void*>(&GamepadSpecialPairText)));
    written += PatchWrite(kGameSpecialPair, jump, 5) ? 1 : 0;
  }
  if (written == 4)
    LogPrint("gamepad: special ability buttons named for the controller");
  else
    LogPrint("gamepad: special ability button text not recognised (%d of 4)", written);
}

// The binding-to-text function asks for the name of a joystick button first; a trampoline
// runs the prompt function's own first instruction.
bool Prompts() {
  // All three places must match before anything is written; the third is only compared, not
  // changed.
  if (!PatchMatches(kGameBindingText, kGameBindingTextBytes, sizeof kGameBindingTextBytes) ||
      !PatchMatches(kGamePrompt, kGamePromptBytes, sizeof kGamePromptBytes) ||
      !PatchMatches(kGameButtonNumberText, kGameButtonNumberTextBytes, sizeof kGameButtonNumberTextBytes))
    return false;
  auto* cave = static_cast<uint8_t*>(PatchAllocCode(128));
  if (!cave) return false;
  X86Writer w(cave, 128, Address(cave));
  // The three tests skip to "original" at offset 38: this one ends at offset 4 and jumps 0x22 = 34
  // further. Changing the length of any piece means working out these distances again.
  w.Bytes({0x84, 0xC9, 0x74, 0x22});                    // test cl,cl; jz original
  w.Bytes({0x83, 0x38, 0x04, 0x75, 0x1D});              // cmp dword [eax],4; jne original
  w.Bytes({0x83, 0x78, 0x14, 0x00, 0x75, 0x17});        // cmp dword [eax+0x14],0; jne original
  w.Bytes({0x60, 0xFF, 0x70, 0x1C});                    // pushad; push dword [eax+0x1C]
  w.Branch(kX86Call, Address(reinterpret_cast<const void*>(&GamepadButtonName)));
  // A null name skips the 6 bytes that return it and lands on the popad at offset 37, so the
  // game's own code runs with its registers intact.
  w.Bytes({0x83, 0xC4, 0x04, 0x85, 0xC0, 0x74, 0x06});  // add esp,4; test eax,eax; jz restore
  // pushad stores eax first, so it lies highest, 28 bytes up. Overwriting it there lets popad load
  // the name into eax as the return value.
  w.Bytes({0x89, 0x44, 0x24, 0x1C, 0x61, 0xC3});        // mov [esp+28],eax (the saved eax); popad; ret
  w.Bytes({0x61});                                      // restore: popad
  w.Bytes(kGameBindingTextBytes, sizeof kGameBindingTextBytes);  // original:
  // The bytes overwritten by the jump have just run in the cave, so the game's function goes on 5
  // bytes in.
  w.Branch(kX86Jump, kGameBindingText + 5);
  uint32_t trampoline = w.here();
  w.Bytes(kGamePromptBytes, sizeof kGamePromptBytes);
  w.Branch(kX86Jump, kGamePrompt + 5);
  // The game's code is still untouched here, so giving up changes nothing.
  if (!w.ok) return false;
  // The cave was written as data; the flush makes the processor fetch the new instructions.
  FlushInstructionCache(GetCurrentProcess(), cave, 128);
  g_promptTrampoline = reinterpret_cast<PromptFn>(static_cast<uintptr_t>(trampoline));

  uint8_t toCave[5], toPrompt[5];
  X86EncodeBranch(toCave, kX86Jump, static_cast<uint32_t>(kGameBindingText), Address(cave));
  X86EncodeBranch(toPrompt, kX86Jump, static_cast<uint32_t>(kGamePrompt),
                  Address(reinterpret_cast<const void*>(&GamepadPromptName)));
  const PatchPiece pieces[2] = {{kGameBindingText, toCave, 5}, {kGamePrompt, toPrompt, 5}};
  return PatchWriteAll(pieces, 2);
}

void Pointer() {
  bool done = false;
  if (PatchMatches(kGamePointer, kGamePointerBytes, sizeof kGamePointerBytes)) {
    auto* cave = static_cast<uint8_t*>(PatchAllocCode(48));
    if (cave) {
      X86Writer w(cave, 48, Address(cave));
      // After pushad (32 bytes) and the return address, x lies at esp+0x24 and y at esp+0x28.
      // Pushing y moves the stack by 4, so the same offset 0x28 then reaches x.
      w.Bytes({0x60, 0xFF, 0x74, 0x24, 0x28, 0xFF, 0x74, 0x24, 0x28});  // pushad; push y; push x
      w.Branch(kX86Call, Address(reinterpret_cast<const void*>(&GamepadHidePointer)));
      // popad leaves the flags alone, so the jump still sees the test of eax. It skips the 6 game
      // bytes and the 5-byte jump, 11 in all, to the ret.
      w.Bytes({0x83, 0xC4, 0x08, 0x85, 0xC0, 0x61, 0x75, 0x0B});  // add esp,8; test eax,eax; popad; jnz hidden
      w.Bytes(kGamePointerBytes, sizeof kGamePointerBytes);
      w.Branch(kX86Jump, kGamePointer + 6);
      w.Bytes({0xC3});  // hidden: return at once
      if (w.ok) {
        FlushInstructionCache(GetCurrentProcess(), cave, 48);
        uint8_t jump[6];
        X86EncodeBranch(jump, kX86Jump, static_cast<uint32_t>(kGamePointer), Address(cave));
        // The displaced code is 6 bytes long and a jump only 5, so the last byte becomes a
        // no-operation.
        jump[5] = kX86Nop;
        done = PatchWrite(kGamePointer, jump, 6);
      }
    }
  }
  LogPrint(done ? "gamepad: mouse pointer hides while a controller is used"
                : "gamepad: mouse pointer code not recognised");
}

void Vibration() {
  // In the order of kGameVibration: target i replaces the function at site i.
  const void* targets[5] = {reinterpret_cast<const void*>(&GamepadRumbleHeavy),
                            reinterpret_cast<const void*>(&GamepadRumbleLight),
                            reinterpret_cast<const void*>(&GamepadRumbleStop),
                            reinterpret_cast<const void*>(&GamepadVibrationAvailable),
                            reinterpret_cast<const void*>(&GamepadSetVibration)};
  uint8_t jumps[5][5];
  PatchPiece pieces[5];
  bool known = true;
  for (int i = 0; i < 5 && known; ++i) {
    uintptr_t site = kGameVibration[i];
    // The no-operation at offset 5 shows that the old code leaves room for a 5-byte jump.
    known = PatchMatches(site, kGameVibrationBytes[i], 3) && PatchIsReadable(site, 8) &&
            *reinterpret_cast<const uint8_t*>(site + 5) == kX86Nop;
    X86EncodeBranch(jumps[i], kX86Jump, static_cast<uint32_t>(site), Address(targets[i]));
    pieces[i] = {site, jumps[i], 5};
  }
  // When one site is unknown the pieces are incomplete, and the short-circuit keeps them from
  // being written.
  if (!known || !PatchWriteAll(pieces, 5)) {
    LogPrint("gamepad: rumble code not recognised; vibration off");
    return;
  }
  LogPrint("gamepad: vibration connected (strength %d%%)", g_settings.vibration);
}

}  // namespace

// The steps don't depend on each other: one that fails is logged and the rest still go in.
void HintsInstall() {
  HelpHint();
  MenuHints();
  SpecialTexts();
  if (Prompts())
    LogPrint("gamepad: on-screen prompts use controller button names (ButtonNames=%s)", StyleLabel());
  else
    LogPrint("gamepad: button-name code not recognised; prompts keep the game's own names");
}

void HintsInstallPointerAndVibration() {
  Pointer();
  Vibration();
}

extern "C" {

// Also called straight from the code cave. The attribute realigns the stack, because the game's
// code doesn't keep the 16-byte alignment that the compiler may rely on. Null tells the caller to
// use the game's own name.
__attribute__((force_align_arg_pointer)) const char* GamepadButtonName(int virtualButton) {
  if (!GamepadVirtualPadOpened() || virtualButton < 0 || virtualButton >= kPadButtonCount) return nullptr;
  PadStyle style = kStyleXbox;
  bool ps5 = false;
  if (!StyleInUse(&style, &ps5)) return nullptr;
  // The player's button assignment turns the virtual button into the physical one, so the prompt
  // shows what must really be pressed.
  int physical = g_settings.buttons[0][virtualButton] % kPadButtonCount;
  const char* text = IconsGlyphText(physical, style);
  // An icon is preferred; the plain name is used when there is none for this button and style.
  if (!text) text = PadButtonName(style, physical, ps5);
  if (!text || !PatchIsReadable(kGameNameBuffer, kNameBufferSize)) return nullptr;
  char* buffer = reinterpret_cast<char*>(kGameNameBuffer);
  Copy(buffer, text, kNameBufferSize);
  return buffer;
}

__attribute__((force_align_arg_pointer)) const char* GamepadHintKeyName(int code) {
  // Code 105 asks for virtual button 0, 78 for button 1 and 137 for button 3. Other codes give -1
  // and keep the game's own name.
  int button = code == 105 ? 0 : code == 78 ? 1 : code == 137 ? 3 : -1;
  const char* name = button >= 0 ? NameInUse(button) : nullptr;
  return name ? name : GameKeyName(code);
}

__attribute__((force_align_arg_pointer)) const char* GamepadHelpHintName() {
  const char* name = NameInUse(8);
  return name ? name : GameKeyName(0x88);
}

__attribute__((force_align_arg_pointer)) void GamepadSpecialText(int k) {
  // Keeps the index within the two buffers.
  k &= 1;
  char* buffer = reinterpret_cast<char*>(kGameSpecialBuffers[k]);
  const char* name = NameInUse(6 + k);
  if (name)
    Copy(buffer, name, kTextSize);
  else
    std::snprintf(buffer, kTextSize, k ? "%s 8" : "%s 7", GameKeyName(0xE5));
}

__attribute__((force_align_arg_pointer)) void GamepadSpecialBothText(char* buffer) {
  char first[kNameBufferSize];
  const char* second = nullptr;
  // Either both buttons get controller names or neither does. Two names of 31 characters would
  // need 65 with the " + ", and the text is cut at 63.
  if (TwoNames(first, &second))
    std::snprintf(buffer, kTextSize, "%s + %s", first, second);
  else
    std::snprintf(buffer, kTextSize, "%s 7+8", GameKeyName(0xE5));
}

// Takes the place of a whole game function, so the unused first parameter must stay to keep the
// buffer in second position. The text's length is returned.
__attribute__((force_align_arg_pointer)) int GamepadSpecialPairText(int, char* buffer) {
  char first[kNameBufferSize];
  const char* second = nullptr;
  if (TwoNames(first, &second))
    std::snprintf(buffer, kTextSize, "%s + %s", first, second);
  else  // the game's own text for it holds the two button numbers' places
    std::snprintf(buffer, kTextSize, GameKeyName(0x26), 7, 8);
  return static_cast<int>(std::strlen(buffer));
}

__attribute__((force_align_arg_pointer)) const char* GamepadPromptName(int a, int player, int action, int c,
                                                                       int flags) {
  PadStyle style;
  bool ps5;
  // Of a and flags only the low byte counts. StyleInUse is asked just to see whether controller
  // names are wanted; GamepadButtonName works out the style again.
  if ((flags & 0xFF) && player >= 0 && player < 3 && c == 0 && (a & 0xFF) == 0 && GamepadVirtualPadInUse() &&
      StyleInUse(&style, &ps5)) {
    uintptr_t table = kGameBindings + static_cast<uintptr_t>(player) * kGameBindingsStride;
    uintptr_t countAt = kGameBindingCount + static_cast<uintptr_t>(player) * kGameBindingsStride;
    int count = PatchIsReadable(countAt, 4) ? *reinterpret_cast<const int*>(countAt) : 0;
    // Limits the search to 256 records, 256 * 56 = 14336 bytes, which must also be readable.
    if (count > 256) count = 256;
    if (count > 0 && PatchIsReadable(table, static_cast<size_t>(count) * 56)) {
      for (int i = 0; i < count; ++i) {
        const auto* field = reinterpret_cast<const int32_t*>(table + static_cast<uintptr_t>(i) * 56);
        // A record is 14 values of 4 bytes, the last being the action. Fields 0, 5 and 7 are the
        // offsets 0, 0x14 and 0x1C that the cave in Prompts tests and reads.
        if (field[13] != action || field[0] != 4 || field[5] != 0) continue;
        const char* name = GamepadButtonName(field[7]);
        if (name) return name;
        // The first matching record decides: if its button has no name, the game's own function
        // answers.
        break;
      }
    }
  }
  return g_promptTrampoline(a, player, action, c, flags);
}

__attribute__((force_align_arg_pointer)) int GamepadHidePointer(int x, int y) {
  // The first call counts as a movement. The position is followed before the setting is looked at,
  // so it is current whenever hiding is turned on.
  if (!g_pointer.known || x != g_pointer.x || y != g_pointer.y) {
    g_pointer = {true, x, y, GamepadOddTick(GetTickCount())};
  }
  // A pointer at rest stays hidden once a controller was used after its last movement; the next
  // movement stores a newer time and shows it again.
  return g_settings.hideMousePointer && GamepadHasController(0) && GamepadControllerUsedSince(g_pointer.moved) ? 1 : 0;
}

}  // extern "C"
