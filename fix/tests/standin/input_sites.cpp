// The stand-in game's input texts, written from the facts of release 1.0: the key-name
// function and the sites that call it (menu hints, special-ability texts, prompts), the
// pointer-drawing function, the empty vibration functions and the font loader and release.
// Where the release's bytes are known they stand as given; the rest is small working code of
// the stand-in's own (its texts, and the font work handed to standin_play.dll).
#include "input_sites.h"

#include <stdexcept>

#include "quennet_standin.h"

namespace {

constexpr uint32_t kSprintf = 0x511450;       // the game's sprintf (cdecl)
constexpr uint32_t kNameTable = 0x538000;     // {code, text} pairs, ending with code -1
constexpr uint32_t kTexts = 0x538100;
constexpr uint32_t kButtonFormat = 0x53B0F4;  // "Button %d"
constexpr uint32_t kFormat7 = 0x5459D0, kFormat8 = 0x5459C8, kFormat78 = 0x5459F0;
constexpr uint32_t kBindingBuffer = 0x5C2540;  // the binding text's own buffer

}  // namespace

void PutInputSites(PeBuilder& pe, uint32_t base, uint32_t reportAddress, uint32_t sprintfSlot) {
  auto A = [&](uint32_t gameAddress) { return base + (gameAddress - kReleaseBase); };
  auto R = [&](size_t offset) { return reportAddress + static_cast<uint32_t>(offset); };

  // Texts: the key names by game code, the forms and the button number.
  const std::pair<uint32_t, const char*> names[] = {
      {0x88, "Help key"}, {105, "Select key"}, {78, "Back key"}, {137, "Info key"},
      {0xE5, "Button"},   {0x26, "Special %d+%d"}};
  uint32_t text = A(kTexts), entry = A(kNameTable);
  for (auto [code, name] : names) {
    pe.Put32(entry, code);
    pe.Put32(entry + 4, text);
    pe.PutText(text, name);
    entry += 8;
    text += 0x20;
  }
  pe.Put32(entry, 0xFFFFFFFF);
  const uint32_t unknown = text, keyText = text + 0x20, promptText = text + 0x40;
  pe.PutText(unknown, "?");
  pe.PutText(keyText, "Keyboard key");
  pe.PutText(promptText, "Game prompt");
  pe.PutText(A(kButtonFormat), "Button %d");
  pe.PutText(A(kFormat7), "%s 7");
  pe.PutText(A(kFormat8), "%s 8");
  pe.PutText(A(kFormat78), "%s 7+8");

  // sprintf: user32's wsprintfA.
  pe.Put(A(kSprintf), {0xFF, 0x25});
  pe.Put32(A(kSprintf) + 2, sprintfSlot);

  // The key-name function: the table's text for the code, else "?".
  {
    Asm k(A(kStandInKeyName));
    Asm::Label loop = k.NewLabel(), found = k.NewLabel(), none = k.NewLabel();
    k.Bytes({0x8B, 0x44, 0x24, 0x04});  // mov eax,[esp+4]
    k.MovImm(Asm::ecx, A(kNameTable));
    k.Bind(loop);
    k.Bytes({0x83, 0x39, 0xFF});  // cmp dword [ecx],-1
    k.Jcc(Asm::kEqual, none);
    k.Bytes({0x39, 0x01});  // cmp [ecx],eax
    k.Jcc(Asm::kEqual, found);
    k.Bytes({0x83, 0xC1, 0x08});  // add ecx,8
    k.Jmp(loop);
    k.Bind(found);
    k.Bytes({0x8B, 0x41, 0x04, 0xC3});  // mov eax,[ecx+4]; ret
    k.Bind(none);
    k.MovImm(Asm::eax, unknown);
    k.Bytes({0xC3});
    k.Finish();
    pe.Put(A(kStandInKeyName), k.code());
  }

  auto callTo = [](uint32_t at, uint32_t target) {
    uint32_t rel = target - (at + 5);
    return std::vector<uint8_t>{0xE8, static_cast<uint8_t>(rel), static_cast<uint8_t>(rel >> 8),
                                static_cast<uint8_t>(rel >> 16), static_cast<uint8_t>(rel >> 24)};
  };
  auto put = [&](uint32_t at, std::initializer_list<uint8_t> bytes) { pe.Put(A(at), std::vector<uint8_t>(bytes)); };

  // The Help hint: the name of code 0x88.
  put(kStandInHelpHint, {0x90, 0x90, 0x90, 0x90, 0x90, 0x90});
  put(0x4FF896, {0x68, 0x88, 0x00, 0x00, 0x00, 0xE8, 0x20, 0xDF, 0xFF, 0xFF, 0x83, 0xC4, 0x04, 0xC3});
  // Two hint callers: push the code, call the key-name function.
  for (uint32_t at : {kStandInHintA, kStandInHintB}) {
    put(at, {0xFF, 0x74, 0x24, 0x04});
    pe.Put(A(at + 4), callTo(at + 4, kStandInKeyName));
    put(at + 9, {0x83, 0xC4, 0x04, 0xC3});
  }

  // The special-ability texts: k = 0 at 0x4FF71C, k = 1 at 0x4FF744, both end at 0x4FF771.
  put(kStandInSpecial, {0x8B, 0x44, 0x24, 0x04, 0x85, 0xC0, 0x0F, 0x85, 0x28, 0x00, 0x00, 0x00});  // jnz 0x4FF744
  const uint32_t sites[2] = {0x4FF71C, 0x4FF744}, formats[2] = {kFormat7, kFormat8};
  for (int k = 0; k < 2; ++k) {
    Asm s(A(sites[k]));
    s.PushImm(0xE5);
    s.CallRel(A(kStandInKeyName));
    s.Bytes({0x50});
    s.PushImm(formats[k]);
    s.PushImm(kStandInSpecialBuffers[k]);
    s.CallRel(A(kSprintf));
    s.AddEsp(0x10);
    while (s.here() < A(sites[k] + 34)) s.Bytes({0x90});
    s.Bytes({0xEB, static_cast<uint8_t>(0x4FF771 - (sites[k] + 36))});
    s.Finish();
    pe.Put(A(sites[k]), s.code());
  }
  put(0x4FF771, {0xC3});

  // Both buttons into the caller's buffer (edi one before it, as the game has it).
  put(kStandInSpecialBoth, {0x57, 0x8B, 0x7C, 0x24, 0x08, 0x4F, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90});
  put(0x4FFB3F, {0x68, 0xE5, 0x00, 0x00, 0x00, 0xE8, 0x77, 0xDC, 0xFF, 0xFF, 0x50, 0x68, 0xF0, 0x59, 0x54, 0x00, 0x47,
                 0x57, 0xE8, 0xFA, 0x18, 0x01, 0x00, 0x83, 0xC4, 0x10, 0x5F, 0xC3});
  // The whole pair text: the game's text for 0x26 with 7 and 8.
  put(kStandInSpecialPair, {0x6A, 0x08, 0x6A, 0x07, 0x6A, 0x26, 0xE8, 0x05, 0x74, 0xFF, 0xFF, 0x83, 0xC4, 0x04, 0x50,
                            0x8B, 0x44, 0x24, 0x14, 0x50, 0xE8, 0x87, 0xB0, 0x00, 0x00, 0x83, 0xC4, 0x10, 0xC3});

  // The binding text: with the flag (cl) "Button <field 0x1C + 1>", else a keyboard key.
  {
    Asm b(A(kStandInBindingText));
    Asm::Label keyboard = b.NewLabel();
    b.Bytes({0x84, 0xC9, 0x56, 0x8B, 0xF0});  // test cl,cl; push esi; mov esi,eax
    b.Jcc(Asm::kEqual, keyboard);
    b.JmpRel(A(0x4A8152));
    b.Bind(keyboard);
    b.MovImm(Asm::eax, keyText);
    b.Bytes({0x5E, 0xC3});  // pop esi; ret
    b.Finish();
    pe.Put(A(kStandInBindingText), b.code());
    Asm n(A(0x4A8152));
    n.Bytes({0x8B, 0x46, 0x1C, 0x40, 0x50, 0x68, 0xF4, 0xB0, 0x53, 0x00});  // the button number's text
    n.PushImm(A(kBindingBuffer));
    n.CallRel(A(kSprintf));
    n.AddEsp(0x0C);
    n.MovImm(Asm::eax, A(kBindingBuffer));
    n.Bytes({0x5E, 0xC3});
    n.Finish();
    pe.Put(A(0x4A8152), n.code());
  }
  // The prompt function: the game's own prompt text.
  put(kStandInPrompt, {0x0F, 0xB6, 0x44, 0x24, 0x04});
  {
    Asm p(A(kStandInPrompt + 5));
    p.MovImm(Asm::eax, promptText);
    p.Bytes({0xC3});
    p.Finish();
    pe.Put(A(kStandInPrompt + 5), p.code());
  }

  // The pointer: counts its draws and keeps the position.
  {
    Asm p(A(kStandInPointer));
    p.Bytes({0x55, 0x8B, 0xEC, 0x83, 0xE4, 0xF0});  // push ebp; mov ebp,esp; and esp,-16
    p.IncMem(R(offsetof(StandInReport, pointerDraws)));
    p.Bytes({0x8B, 0x45, 0x08});  // mov eax,[ebp+8]
    p.MovMemReg(R(offsetof(StandInReport, pointerX)), Asm::eax);
    p.Bytes({0x8B, 0x45, 0x0C});  // mov eax,[ebp+12]
    p.MovMemReg(R(offsetof(StandInReport, pointerY)), Asm::eax);
    p.Bytes({0x8B, 0xE5, 0x5D, 0xC3});  // mov esp,ebp; pop ebp; ret
    p.Finish();
    pe.Put(A(kStandInPointer), p.code());
  }

  // The empty vibration functions, 16 bytes each.
  for (int i = 0; i < 5; ++i) {
    std::vector<uint8_t> body(16, 0x90);
    if (i == 3)
      body[0] = 0x32, body[1] = 0xC0, body[2] = 0xC3;  // xor al,al; ret
    else
      body[0] = 0xC3;
    pe.Put(A(kStandInVibration + 16 * i), body);
  }

  // The font loader: its work in standin_play.dll, the font in esi at its end.
  {
    Asm f(A(kStandInFontLoad));
    f.Bytes({0x55, 0x8B, 0xEC, 0x53, 0x56, 0x57});  // push ebp; mov ebp,esp; push ebx; push esi; push edi
    f.Bytes({0xFF, 0x75, 0x08});                    // push [ebp+8]
    f.CallMem(R(offsetof(StandInReport, fontBuilder)));
    f.AddEsp(4);
    f.Bytes({0x8B, 0xF0});  // mov esi,eax
    while (f.here() < A(0x49BCB1)) f.Bytes({0x90});
    f.Bytes({0x5F, 0x8B, 0xC6, 0x5E, 0x5B, 0x8B, 0xE5, 0x5D, 0xC3});
    f.Finish();
    if (f.here() != A(0x49BCBA)) throw std::logic_error("font loader layout");
    pe.Put(A(kStandInFontLoad), f.code());
    Asm r(A(kStandInFontRelease));
    r.Bytes({0x56, 0x8B, 0x74, 0x24, 0x08, 0x56});  // push esi; mov esi,[esp+8]; push esi
    r.CallMem(R(offsetof(StandInReport, fontReleaser)));
    r.Bytes({0x83, 0xC4, 0x04, 0x5E, 0xC3});
    r.Finish();
    pe.Put(A(kStandInFontRelease), r.code());
  }
}
