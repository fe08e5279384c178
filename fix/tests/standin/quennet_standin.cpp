#include "quennet_standin.h"

#include "input_sites.h"

#include <cstring>
#include <stdexcept>

namespace {

// Game addresses (at base 0x400000) of the sites and the functions around them.
constexpr uint32_t kFrameFunction = kStandInFrameFunction;  // push ebp; mov ebp,esp; and esp,-8
constexpr uint32_t kFrameCapCompare = 0x482907;  // cmp [0x562ADC], ebx
constexpr uint32_t kFrameCap = 0x562ADC;
constexpr uint32_t kCapWait = 0x482A00;          // the built-in cap's busy wait
constexpr uint32_t kFrameWork = 0x482A40;        // the frame's work: spins when asked to
constexpr uint32_t kModeFilter = 0x4A443A;       // mode height = width*3/4, else skip the mode
constexpr uint32_t kModeSkipped = 0x4A44C2;      // where the filter's jne lands
constexpr uint32_t kModeLabel = kStandInModeLabel;  // label height = width*3/4
constexpr uint32_t kCursorFunction = 0x4A5160;   // the cursor handle while it is shown, else 0
constexpr uint32_t kButtonsFunction = 0x4F6FDC;  // three stores at 0x4F6FE5, 0x4F6FF2, 0x4F6FFF
constexpr uint32_t kInputRebuild = 0x4B1497;     // the store at 0x4B149A, then Sleep(50)
constexpr uint32_t kInputRebuildStore = 0x8CB22C;
constexpr uint32_t kMovieOpen = 0x50A240;        // stdcall (a, b, path) -> al 1
constexpr uint32_t kMovieStart = 0x50ABD0;       // call kMovieOpen; test al,al
constexpr uint32_t kMovieTableNames = 0x572F00;

constexpr uint32_t kIat = 0x535000;
constexpr uint32_t kImportTables = 0x536000;
constexpr uint32_t kStrings = 0x537000;

}  // namespace

StandIn BuildStandIn(const StandInOptions& o) {
  const uint32_t base = o.imageBase;
  auto A = [&](uint32_t gameAddress) { return base + (gameAddress - kReleaseBase); };
  const uint32_t R = base + kStandInReport;
  auto F = [&](size_t offset) { return R + static_cast<uint32_t>(offset); };
#define REPORT(field) F(offsetof(StandInReport, field))

  PeBuilder pe(base, kReleaseSizeOfImage);
  // Sections: code 0x401000..0x535000 (or split, with the frame function's part unmapped),
  // read-only data with the import slots from 0x535000, writable data from 0x560000.
  if (o.gameMemory) {
    pe.AddSection(".text", A(0x401000), 0x134000, 0x134000, kPeCode);
  } else {
    pe.AddSection(".text", A(0x401000), 0x81000, 0x81000, kPeCode);
    pe.AddSection(".text2", A(0x482000), 0xB3000, 0xB3000, kPeNoAccess);
  }
  pe.AddSection(".rdata", A(0x535000), 0x2B000, 0x11000, kPeReadOnly);
  pe.AddSection(".data", A(0x560000), kReleaseSizeOfImage - 0x160000, 0x14000, kPeReadWrite);

  // Imports. kernel32's slots are placed so that GetProcAddress sits at 0x5351A4.
  std::vector<PeImport> imports;
  if (o.importD3D8) imports.push_back({"d3d8.dll", {{"Direct3DCreate8"}}, A(kIat + 0x00)});
  if (o.importDInput8) imports.push_back({"dinput8.dll", {{"DirectInput8Create"}}, A(kIat + 0x08)});
  imports.push_back({"SHELL32.dll", {{"SHGetSpecialFolderPathA"}}, A(kIat + 0x10)});
  imports.push_back({"USER32.dll", {{"wsprintfA"}}, A(kIat + 0x20)});
  PeImport kernel32{"KERNEL32.dll",
                    {{"ExitProcess"}, {"Sleep"}, {"CreateFileA"}, {"ReadFile"}, {"CloseHandle"}, {"GetModuleHandleA"},
                     {"GetTickCount"}, {"WriteFile"}, {"QueryPerformanceCounter"},
                     {o.discVersion ? "HeapAlloc" : "GetProcAddress"}, {"LoadLibraryA"}},
                    A(kIat + 0x180)};
  if (o.discVersion) kernel32.entries.push_back({"GetProcAddress"});
  imports.push_back(kernel32);
  pe.AddImports(A(kImportTables), imports);
  auto slot = [&](const char* dll, const char* fn) { return pe.Slot(dll, fn); };
  if (slot("KERNEL32.dll", o.discVersion ? "HeapAlloc" : "GetProcAddress") != A(kReleaseGetProcAddressSlot))
    throw std::logic_error("GetProcAddress slot misplaced");
  const uint32_t getTickCount = slot("KERNEL32.dll", "GetTickCount");

  // Strings and the DirectInput 8 interface id.
  const uint32_t strFix = A(kStrings), strProbe = A(kStrings + 0x20), iid = A(kStrings + 0x40);
  const uint32_t strIsLogEnabled = A(kStrings + 0x60), strLog = A(kStrings + 0x80), strFormat = A(kStrings + 0xA0);
  const uint32_t strPlayer = A(kStrings + 0xC0), strPlay = A(kStrings + 0xE0);
  pe.PutText(strIsLogEnabled, "QF_IsLogEnabled");
  pe.PutText(strLog, "QF_Log");
  pe.PutText(strFormat, "stand-in: %d frames");
  pe.PutText(strFix, "QuennetFix.dll");
  pe.PutText(strProbe, "data\\probe.txt");
  pe.PutText(strPlayer, "standin_play.dll");
  pe.PutText(strPlay, "StandInPlay");
  pe.Put(iid, {0x30, 0x80, 0x79, 0xBF, 0x3A, 0x48, 0xA2, 0x4D, 0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00});

  // The built-in frame cap, and the movie table: {name, skip type}, ending with a null name.
  pe.Put32(A(kFrameCap), kReleaseBuiltinCap);
  {
    const std::pair<const char*, uint32_t> movies[] = {{"LOGOS", 0}, {"intro_fmv", 2}, {"level1", 1}, {"attrfmv", 0}};
    uint32_t at = A(kStandInMovieTable), name = A(kMovieTableNames);
    for (auto [text, type] : movies) {
      pe.PutText(name, text);
      pe.Put32(at, name);
      pe.Put32(at + 4, type);
      at += 8, name += 0x10;
    }
    pe.Put32(at, 0);
    pe.Put32(at + 4, 0);
  }

  // The table for standin_play.dll.
  {
    const uint32_t t = base + kStandInTable;
    pe.Put32(t + offsetof(StandInTable, base), base);
    pe.Put32(t + offsetof(StandInTable, report), R);
    pe.Put32(t + offsetof(StandInTable, direct3DCreate8), o.importD3D8 ? slot("d3d8.dll", "Direct3DCreate8") : 0);
    pe.Put32(t + offsetof(StandInTable, createFile), slot("KERNEL32.dll", "CreateFileA"));
    pe.Put32(t + offsetof(StandInTable, readFile), slot("KERNEL32.dll", "ReadFile"));
    pe.Put32(t + offsetof(StandInTable, closeHandle), slot("KERNEL32.dll", "CloseHandle"));
    pe.Put32(t + offsetof(StandInTable, directInput8Create),
             o.importDInput8 ? slot("dinput8.dll", "DirectInput8Create") : 0);
  }

  if (o.gameMemory) {
    // The per-frame function: its work, and the built-in cap's busy wait while the cap is set.
    Asm f(A(kFrameFunction));
    f.Bytes({0x55, 0x8B, 0xEC, 0x83, 0xE4, 0xF8});  // push ebp; mov ebp,esp; and esp,-8
    f.Bytes({0x53, 0x56, 0x31, 0xDB});              // push ebx; push esi; xor ebx,ebx
    f.IncMem(REPORT(frames));
    f.Bytes({0x8B, 0x75, 0x08});                    // mov esi,[ebp+8]
    f.MovMemReg(REPORT(lastArgument), Asm::esi);
    while (f.here() < A(kFrameCapCompare)) f.Bytes({0x90});
    f.Bytes({0x39, 0x1D});                          // cmp [cap], ebx
    f.U32(A(kFrameCap));
    f.Bytes({0x74, 0x0B});                          // je +11: no cap, no wait
    f.IncMem(REPORT(busyWaits));
    f.CallRel(A(kCapWait));
    f.CallRel(A(kFrameWork));
    f.Bytes({0x5E, 0x5B, 0x8B, 0xE5, 0x5D, 0xC3});  // pop esi; pop ebx; mov esp,ebp; pop ebp; ret
    f.Finish();
    if (f.here() > A(kFrameCapCompare) + 40) throw std::logic_error("frame function layout");
    pe.Put(A(kFrameFunction), f.code());

    // The cap's busy wait: until 1000/cap ms after the last capped frame.
    Asm w(A(kCapWait));
    Asm::Label wait = w.NewLabel();
    w.Bytes({0x8B, 0x0D});  // mov ecx,[cap]
    w.U32(A(kFrameCap));
    w.MovImm(Asm::eax, 1000);
    w.Bytes({0x31, 0xD2, 0xF7, 0xF1, 0x03, 0x05});  // xor edx,edx; div ecx; add eax,[lastTick]
    w.U32(REPORT(lastTick));
    w.Bytes({0x89, 0xC6});  // mov esi,eax
    w.Bind(wait);
    w.CallMem(getTickCount);
    w.Bytes({0x39, 0xF0});  // cmp eax,esi
    w.Jcc(Asm::kBelow, wait);
    w.MovMemReg(REPORT(lastTick), Asm::eax);
    w.Bytes({0xC3});
    w.Finish();
    pe.Put(A(kCapWait), w.code());

    // The frame's work: when asked, spin for stallMs in game code (a stuck frame).
    Asm k(A(kFrameWork));
    Asm::Label done = k.NewLabel(), outer = k.NewLabel(), inner = k.NewLabel();
    k.MovRegMem(Asm::ecx, REPORT(stallMs));
    k.Bytes({0x85, 0xC9});  // test ecx,ecx
    k.Jcc(Asm::kEqual, done);
    k.MovMemImm(REPORT(stallMs), 0);
    k.Bytes({0x51});  // push ecx
    k.CallMem(getTickCount);
    k.Bytes({0x59, 0x01, 0xC8, 0x89, 0xC6});  // pop ecx; add eax,ecx; mov esi,eax
    k.Bind(outer);
    k.MovImm(Asm::ecx, 200000);
    k.Bind(inner);
    k.Bytes({0x49});  // dec ecx
    k.Jcc(Asm::kNotEqual, inner);
    k.CallMem(getTickCount);
    k.Bytes({0x39, 0xF0});  // cmp eax,esi
    k.Jcc(Asm::kBelow, outer);
    k.Bind(done);
    k.Bytes({0xC3});
    k.Finish();
    pe.Put(A(kFrameWork), k.code());

    // The mode filter: edx width, ebx height; eax 1 when the mode is listed.
    pe.Put(A(kModeFilter), {0x8D, 0x04, 0x52, 0xC1, 0xE8, 0x02, 0x3B, 0xC3, 0x75, 0x7E,  // ...; jne skipped
                            0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3});                    // mov eax,1; ret
    pe.Put(A(kModeSkipped), {0x31, 0xC0, 0xC3});                                    // xor eax,eax; ret
    // The resolution label: edi width; eax the label's height.
    pe.Put(A(kModeLabel), {0x8D, 0x14, 0x7F, 0xC1, 0xEA, 0x02, 0x8B, 0xC2, 0xC3});
    // The cursor: the handle at 0x5C2374 while the byte at 0x5C2372 is set, else 0.
    pe.Put(A(kCursorFunction), {0xA0, 0x72, 0x23, 0x5C, 0x00, 0x8B, 0x0D, 0x74, 0x23, 0x5C, 0x00, 0xF6, 0xD8, 0x1B,
                                0xC0, 0x23, 0xC1, 0xC3});
    // The brightness ramp builder: the game's first 14 bytes (sub esp,0x18; fld [0x535F4C];
    // mov eax,[gamma]), then the work of standin_play.dll on the same argument.
    Asm g(A(kStandInRampBuilder));
    g.Bytes({0x83, 0xEC, 0x18, 0xD9, 0x05, 0x4C, 0x5F, 0x53, 0x00, 0xA1, 0x2C, 0x9C, 0x56, 0x00});
    g.Bytes({0xDD, 0xD8});  // fstp st(0)
    g.AddEsp(0x18);
    g.IncMem(REPORT(rampBuilds));
    g.Bytes({0xFF, 0x25});  // jmp [rampBuilder]
    g.U32(REPORT(rampBuilder));
    g.Finish();
    pe.Put(A(kStandInRampBuilder), g.code());
    // The menu-button hiding function: a store of 0 into +0x74 of three records.
    Asm b(A(kButtonsFunction));
    b.Bytes({0x53, 0x31, 0xDB, 0x90});  // push ebx; xor ebx,ebx; nop
    for (int i = 0; i < 3; ++i) {
      b.MovImm(Asm::eax, base + kStandInRecords + i * 0x80);
      b.Bytes({0x66, 0x89, 0x58, 0x74});  // mov [eax+0x74], bx
      if (i < 2) b.Bytes({0x90, 0x90, 0x90, 0x90});
    }
    b.Bytes({0x5B, 0xC3});
    b.Finish();
    pe.Put(A(kButtonsFunction), b.code());
    // The input rebuild: a store, then Sleep(50).
    Asm r(A(kInputRebuild));
    r.Bytes({0x57, 0x31, 0xDB});  // push edi; xor ebx,ebx
    r.MovMemReg(A(kInputRebuildStore), Asm::ebx);
    r.Bytes({0x5F, 0x6A, 0x32});  // pop edi; push 50
    r.CallMem(slot("KERNEL32.dll", "Sleep"));
    r.Bytes({0xC3});
    r.Finish();
    pe.Put(A(kInputRebuild), r.code());

    // Movies. The open function keeps the path it was given (its third argument).
    Asm mo(A(kMovieOpen));
    Asm::Label copy = mo.NewLabel(), copied = mo.NewLabel();
    mo.Bytes({0x56, 0x57, 0x8B, 0x74, 0x24, 0x14});  // push esi; push edi; mov esi,[esp+0x14]
    mo.MovImm(Asm::edi, REPORT(moviePath));
    mo.MovImm(Asm::ecx, sizeof(StandInReport::moviePath) - 1);
    mo.Bind(copy);
    mo.Bytes({0x8A, 0x06, 0x88, 0x07, 0x84, 0xC0});  // mov al,[esi]; mov [edi],al; test al,al
    mo.Jcc(Asm::kEqual, copied);
    mo.Bytes({0x46, 0x47, 0x49});                    // inc esi; inc edi; dec ecx
    mo.Jcc(Asm::kNotEqual, copy);
    mo.Bytes({0xC6, 0x07, 0x00});                    // mov byte [edi],0
    mo.Bind(copied);
    mo.IncMem(REPORT(movieOpens));
    mo.Bytes({0x5F, 0x5E, 0xB0, 0x01, 0xC2, 0x0C, 0x00});  // pop edi; pop esi; mov al,1; ret 12
    mo.Finish();
    pe.Put(A(kMovieOpen), mo.code());
    // The movie start: the path as the open function's third argument.
    Asm ms(A(kStandInPlayMovie));
    ms.Bytes({0x8B, 0x44, 0x24, 0x04, 0x50, 0x6A, 0x00, 0x6A, 0x00});  // mov eax,[esp+4]; push eax; push 0; push 0
    while (ms.here() < A(kMovieStart)) ms.Bytes({0x90});
    ms.CallRel(A(kMovieOpen));
    ms.Bytes({0x84, 0xC0, 0x0F, 0x95, 0xC0, 0x0F, 0xB6, 0xC0, 0xC3});  // test al,al; setnz al; movzx eax,al; ret
    ms.Finish();
    pe.Put(A(kStandInPlayMovie), ms.code());
    // The movie clock: a frame's elapsed time added to the movie's clock at +0x11A4.
    pe.Put(A(kStandInMovieTick),
           {0x57, 0x56, 0x83, 0xEC, 0x08, 0x8B, 0x74, 0x24, 0x14,  // push edi; push esi; sub esp,8; mov esi,[esp+0x14]
            0xD9, 0x44, 0x24, 0x18, 0x33, 0xFF, 0xD8, 0x86, 0xA4, 0x11, 0x00, 0x00, 0xD9, 0x9E, 0xA4, 0x11, 0x00, 0x00,
            0x83, 0xC4, 0x08, 0x5E, 0x5F, 0xC3});  // add esp,8; pop esi; pop edi; ret
    // The logo skip limit: a skip is accepted once the movie's progress passes 29.
    pe.Put(A(kStandInSkipAccepted), {0x90, 0x8B, 0x44, 0x24, 0x04, 0x83, 0xF8, 0x1D, 0x7E, 0x06,  // cmp eax,29; jle
                                     0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3, 0x31, 0xC0, 0xC3});

    // The damage routine: health at +0x90 of the victim less the damage; the player-marker test
    // stands where the fix expects it.
    Asm d(A(kStandInDamage));
    d.Bytes({0x83, 0xEC, 0x08, 0x56, 0x8B, 0x74, 0x24, 0x10});  // sub esp,8; push esi; mov esi,[esp+0x10]
    d.Bytes({0x8B, 0x44, 0x24, 0x14});                          // mov eax,[esp+0x14]
    d.Bytes({0x29, 0x86, 0x90, 0x00, 0x00, 0x00});              // sub [esi+0x90],eax
    d.MovMemReg(REPORT(lastDamage), Asm::eax);
    d.Bytes({0x90, 0x90});
    if (d.here() != A(0x40CF9A)) throw std::logic_error("damage routine layout");
    d.Bytes({0x66, 0x83, 0x7E, 0x7A, 0x63});                    // cmp word [esi+0x7A],99
    d.IncMem(REPORT(damageCalls));
    d.Bytes({0x8B, 0x86, 0x90, 0x00, 0x00, 0x00});              // mov eax,[esi+0x90]
    d.Bytes({0x5E, 0x83, 0xC4, 0x08, 0xC3});                    // pop esi; add esp,8; ret
    d.Finish();
    pe.Put(A(kStandInDamage), d.code());
    // The character-select rule: unlocked (the switch) gives 2, else the rule's answer.
    Asm h(A(kStandInHeroSelect));
    h.CallRel(A(kStandInUnlockSwitch));
    h.Bytes({0x84, 0xC0, 0x74, 0x06, 0xB8, 0x02, 0x00, 0x00, 0x00, 0xC3});
    h.MovRegMem(Asm::eax, A(kStandInHeroRuleAnswer));
    h.Bytes({0xC3});
    h.Finish();
    pe.Put(A(kStandInHeroSelect), h.code());
    pe.Put(A(kStandInUnlockSwitch), {0xA0, 0x80, 0x57, 0x8E, 0x00, 0xC3});  // mov al,[0x8E5780]; ret
    // The game's push of its progress block.
    pe.Put(A(0x47E02D), {0x68, 0x08, 0xCB, 0x5B, 0x00});

    // Menu hints, special-ability texts, prompts, the pointer, vibration and fonts.
    PutInputSites(pe, base, R, slot("USER32.dll", "wsprintfA"));
  }

  // The program itself, at the start of the code.
  Asm m(A(0x401000));
  m.PushImm(strFix);
  m.CallMem(slot("KERNEL32.dll", "GetModuleHandleA"));
  m.MovMemReg(REPORT(fixModule), Asm::eax);
  for (int i = 0; i < 3; ++i) m.MovMemImm16(base + kStandInRecords + i * 0x80 + 0x74, 1);

  if (o.gameMemory) {
    for (uint32_t i = 0; i < 3; ++i) {
      Asm::Label bad = m.NewLabel(), good = m.NewLabel(), stackOk = m.NewLabel();
      m.MovImm(Asm::ebx, 0xB0B0B0B0);
      m.MovImm(Asm::esi, 0x5E5E5E5E);
      m.MovImm(Asm::edi, 0xD1D1D1D1);
      m.MovImm(Asm::ebp, 0xEBEBEBEB);
      m.MovMemReg(REPORT(savedEsp), Asm::esp);
      m.PushImm(0x12340000 + i);
      m.CallRel(A(kFrameFunction));
      m.AddEsp(4);
      m.CmpRegMem(Asm::esp, REPORT(savedEsp));
      m.Jcc(Asm::kEqual, stackOk);
      m.IncMem(REPORT(stackErrors));
      m.Bind(stackOk);
      m.CmpRegImm(Asm::ebx, 0xB0B0B0B0);
      m.Jcc(Asm::kNotEqual, bad);
      m.CmpRegImm(Asm::esi, 0x5E5E5E5E);
      m.Jcc(Asm::kNotEqual, bad);
      m.CmpRegImm(Asm::edi, 0xD1D1D1D1);
      m.Jcc(Asm::kNotEqual, bad);
      m.CmpRegImm(Asm::ebp, 0xEBEBEBEB);
      m.Jcc(Asm::kEqual, good);
      m.Bind(bad);
      m.IncMem(REPORT(registerErrors));
      m.Bind(good);
    }
    m.Bytes({0x60});  // pushad
    m.MovImm(Asm::edx, 1920);
    m.MovImm(Asm::ebx, 1080);
    m.CallRel(A(kModeFilter));
    m.MovMemReg(REPORT(modeListed), Asm::eax);
    m.CallRel(A(kButtonsFunction));
    m.CallRel(A(kInputRebuild));
    m.Bytes({0x61});  // popad
    for (int i = 0; i < 3; ++i) {
      m.MovzxRegMem16(Asm::eax, base + kStandInRecords + i * 0x80 + 0x74);
      m.MovMemReg(REPORT(buttons) + i * 4, Asm::eax);
    }
  }

  if (o.importD3D8) {
    // Direct3D: its display modes as the game lists them, then Release.
    Asm::Label none = m.NewLabel();
    m.PushImm(220);  // D3D_SDK_VERSION
    m.CallMem(slot("d3d8.dll", "Direct3DCreate8"));
    m.MovMemReg(REPORT(direct3D), Asm::eax);
    m.TestEax();
    m.Jcc(Asm::kEqual, none);
    m.Bytes({0x8B, 0x08, 0x6A, 0x00, 0x50, 0xFF, 0x51, 0x18});  // mov ecx,[eax]; push 0; push eax; call [ecx+24]
    m.MovMemReg(REPORT(modeCount), Asm::eax);
    m.MovRegMem(Asm::eax, REPORT(direct3D));
    m.Bytes({0x8B, 0x08});  // mov ecx,[eax]
    m.PushImm(REPORT(mode));
    m.PushImm(0);
    m.PushImm(0);
    m.Bytes({0x50, 0xFF, 0x51, 0x1C});  // push eax; call [ecx+28] (EnumAdapterModes)
    m.MovRegMem(Asm::eax, REPORT(direct3D));
    m.Bytes({0x8B, 0x08, 0x50, 0xFF, 0x51, 0x08});  // mov ecx,[eax]; push eax; call [ecx+8] (Release)
    m.Bind(none);
  }
  if (o.gameMemory) {
    // The resolution list's label for the first listed mode.
    m.Bytes({0x60});  // pushad
    m.MovRegMem(Asm::edi, REPORT(mode));
    m.CallRel(A(kModeLabel));
    m.MovMemReg(REPORT(labelHeight), Asm::eax);
    m.Bytes({0x61});  // popad
  }
  if (o.importDInput8) {
    Asm::Label failed = m.NewLabel();
    m.PushImm(0);
    m.CallMem(slot("KERNEL32.dll", "GetModuleHandleA"));
    m.PushImm(0);                     // outer
    m.PushImm(REPORT(directInput));   // out
    m.PushImm(iid);                   // IID_IDirectInput8A
    m.PushImm(0x0800);                // DIRECTINPUT_VERSION
    m.Bytes({0x50});                  // push eax (instance)
    m.CallMem(slot("dinput8.dll", "DirectInput8Create"));
    m.MovMemReg(REPORT(directInputResult), Asm::eax);
    m.TestEax();
    m.Jcc(Asm::kSign, failed);
    m.MovRegMem(Asm::eax, REPORT(directInput));
    m.Bytes({0x8B, 0x08, 0x50, 0xFF, 0x51, 0x08});  // Release
    m.Bind(failed);
  }

  if (o.modInterface) {
    Asm::Label none = m.NewLabel(), noLog = m.NewLabel();
    m.CmpMemImm(REPORT(fixModule), 0);
    m.Jcc(Asm::kEqual, none);
    m.PushImm(strIsLogEnabled);
    m.PushMem(REPORT(fixModule));
    m.CallMem(slot("KERNEL32.dll", "GetProcAddress"));
    m.TestEax();
    m.Jcc(Asm::kEqual, noLog);
    m.Bytes({0xFF, 0xD0});  // call eax
    m.MovMemReg(REPORT(logEnabled), Asm::eax);
    m.Bind(noLog);
    m.PushImm(strLog);
    m.PushMem(REPORT(fixModule));
    m.CallMem(slot("KERNEL32.dll", "GetProcAddress"));
    m.TestEax();
    m.Jcc(Asm::kEqual, none);
    m.PushMem(REPORT(frames));
    m.PushImm(strFormat);
    m.Bytes({0xFF, 0xD0});  // call eax (cdecl: the caller removes the arguments)
    m.AddEsp(8);
    m.Bind(none);
  }

  // Files, through the imports the fix replaces.
  {
    Asm::Label noFile = m.NewLabel();
    m.PushImm(0);
    m.PushImm(0x80);        // FILE_ATTRIBUTE_NORMAL
    m.PushImm(3);           // OPEN_EXISTING
    m.PushImm(0);
    m.PushImm(1);           // FILE_SHARE_READ
    m.PushImm(0x80000000);  // GENERIC_READ
    m.PushImm(strProbe);
    m.CallMem(slot("KERNEL32.dll", "CreateFileA"));
    m.MovMemReg(REPORT(file), Asm::eax);
    m.CmpRegImm(Asm::eax, 0xFFFFFFFF);
    m.Jcc(Asm::kEqual, noFile);
    m.PushImm(0);
    m.PushImm(REPORT(bytesRead));
    m.PushImm(sizeof(StandInReport::readData) - 1);
    m.PushImm(REPORT(readData));
    m.Bytes({0x50});  // push eax (file)
    m.CallMem(slot("KERNEL32.dll", "ReadFile"));
    m.MovMemReg(REPORT(readOk), Asm::eax);
    m.PushMem(REPORT(file));
    m.CallMem(slot("KERNEL32.dll", "CloseHandle"));
    m.Bind(noFile);
    m.PushImm(0);
    m.PushImm(5);  // CSIDL_PERSONAL
    m.PushImm(REPORT(documents));
    m.PushImm(0);
    m.CallMem(slot("SHELL32.dll", "SHGetSpecialFolderPathA"));
    m.MovMemReg(REPORT(documentsResult), Asm::eax);
  }

  // Done: a test that attached reads the report now (at most 60 s); otherwise go on within a
  // second. Then the scene of standin_play.dll, when it is there, and exit.
  {
    Asm::Label wait = m.NewLabel(), leave = m.NewLabel(), noPlayer = m.NewLabel();
    m.MovMemImm(REPORT(done), 1);
    m.MovImm(Asm::esi, 100);
    m.CmpMemImm(REPORT(attached), 0);
    m.Jcc(Asm::kEqual, wait);
    m.MovImm(Asm::esi, 6000);
    m.Bind(wait);
    m.CmpMemImm(REPORT(go), 0);
    m.Jcc(Asm::kNotEqual, leave);
    m.PushImm(10);
    m.CallMem(slot("KERNEL32.dll", "Sleep"));
    m.Bytes({0x4E});  // dec esi
    m.Jcc(Asm::kNotEqual, wait);
    m.Bind(leave);
    m.PushImm(strPlayer);
    m.CallMem(slot("KERNEL32.dll", "LoadLibraryA"));
    m.TestEax();
    m.Jcc(Asm::kEqual, noPlayer);
    m.PushImm(strPlay);
    m.Bytes({0x50});  // push eax
    m.CallMem(slot("KERNEL32.dll", "GetProcAddress"));
    m.TestEax();
    m.Jcc(Asm::kEqual, noPlayer);
    m.PushImm(base + kStandInTable);
    m.Bytes({0xFF, 0xD0});  // call eax (cdecl)
    m.AddEsp(4);
    m.MovMemImm(REPORT(played), 1);
    m.Bind(noPlayer);
    m.PushImm(0);
    m.CallMem(slot("KERNEL32.dll", "ExitProcess"));
  }
  m.Finish();
  if (m.here() > A(0x420000)) throw std::logic_error("program too long");
  pe.Put(A(0x401000), m.code());
#undef REPORT

  for (auto [address, byte] : o.changes) pe.At(A(address)) = byte;

  StandIn s;
  s.base = base;
  s.textStart = A(kReleaseCodeStart);
  s.textEnd = A(kReleaseCodeEnd);
  s.file = pe.File(o.timeDateStamp, A(0x401000), 2 /* GUI */, kReleaseFileSize);
  s.image = pe.image();
  s.slotCreateFile = slot("KERNEL32.dll", "CreateFileA");
  s.slotReadFile = slot("KERNEL32.dll", "ReadFile");
  s.slotSpecialFolder = slot("SHELL32.dll", "SHGetSpecialFolderPathA");
  s.slotGetProcAddress = A(kReleaseGetProcAddressSlot);
  s.slotSleep = slot("KERNEL32.dll", "Sleep");
  return s;
}
