/*
 * Publishes the player's current level and hero to Discord over its local named pipe. DiscordStart
 * checks the settings, copies the application id into g_appId and only then starts a single
 * thread, because that thread reads the id without a lock. The thread owns the pipe: each pass
 * connects if needed, fetches title and hero, sends an activity when the pair has changed, and
 * drains the peer's answers. The payload builders escape their text through DiscordQuote, and Send
 * puts the result in a frame with DiscordFrame. Any failed transfer closes the pipe, and the loop
 * connects again later.
 */
#include "discord.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "achievements.h"
#include "fix.h"
#include "log.h"

namespace {

constexpr DWORD kTickMs = 2000;
// Least time between two rounds over the pipe names while there is no connection. A connection
// lost after the handshake skips it by clearing `attempted`.
constexpr DWORD kRetryMs = 20000;
constexpr DWORD kHandshakeWaitMs = 300;
constexpr DWORD kIoTimeoutMs = 5000;  // a peer that stops reading ends the connection
constexpr size_t kDrainPiece = 512;
// These bound the quoted strings, so an activity with its fixed text stays well below the 1016
// payload bytes a frame can hold.
constexpr size_t kIdQuoted = 48, kTitleQuoted = 96, kHeroQuoted = 48;

// The length of the UTF-8 character at `s` (1..4), or 0 when the bytes are not one.
size_t Utf8Length(const unsigned char* s) {
  unsigned char c = s[0];
  // C0, C1 and F5 upwards can't start a character, and neither can a continuation byte: n is then
  // 0, the loop is skipped and 0 comes back.
  size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  // A terminator fails this test too, so a character cut off by the end of the string is refused
  // without reading past it: E2 82 00 stops at i = 2.
  for (size_t i = 1; i < n; ++i)
    if ((s[i] & 0xC0) != 0x80) return 0;
  if (n == 3 && ((c == 0xE0 && s[1] < 0xA0) || (c == 0xED && s[1] > 0x9F))) return 0;  // overlong, surrogate
  // F0 followed by less than 90 is overlong; F4 followed by more than 8F lies beyond U+10FFFF.
  if (n == 4 && ((c == 0xF0 && s[1] < 0x90) || (c == 0xF4 && s[1] > 0x8F))) return 0;
  return n;
}

// The one event serves every read and write, which works because the thread has only one transfer
// under way at a time. It outlives the connections: Close leaves it alone.
struct Pipe {
  HANDLE handle = INVALID_HANDLE_VALUE;
  HANDLE event = nullptr;
};

// Completes an overlapped read or write. `started` is what ReadFile or WriteFile returned, and
// nothing may run between that call and this one, or GetLastError would no longer speak for it.
bool Wait(Pipe* pipe, OVERLAPPED* o, BOOL started, DWORD* done) {
  if (!started && GetLastError() != ERROR_IO_PENDING) return false;
  if (WaitForSingleObject(o->hEvent, kIoTimeoutMs) != WAIT_OBJECT_0) {
    // The OVERLAPPED and the buffer are on the caller's stack, so after cancelling, the blocking
    // GetOverlappedResult waits until the system has let go of both. Returning earlier would let
    // it write into a dead stack frame.
    CancelIo(pipe->handle);
    GetOverlappedResult(pipe->handle, o, done, TRUE);
    return false;
  }
  return GetOverlappedResult(pipe->handle, o, done, FALSE) != 0;
}

// Opcode 0 carries the handshake and 1 the activity. A payload too long for a frame, a timeout and
// a short write all count as failure.
bool Send(Pipe* pipe, uint32_t opcode, const char* payload) {
  uint8_t frame[kDiscordFrameMax];
  size_t length = 0;
  if (!DiscordFrame(opcode, payload, frame, &length)) return false;
  OVERLAPPED o = {};
  o.hEvent = pipe->event;
  ResetEvent(pipe->event);
  DWORD done = 0;
  BOOL started = WriteFile(pipe->handle, frame, static_cast<DWORD>(length), nullptr, &o);
  return Wait(pipe, &o, started, &done) && done == length;
}

// Whatever the peer sent is read and dropped: its answers are never parsed.
bool Drain(Pipe* pipe) {
  for (;;) {
    DWORD waiting = 0;
    // Peeking first keeps the read from waiting on data that hasn't come. A failed peek means the
    // pipe is broken, which is how the thread notices a peer that has gone.
    if (!PeekNamedPipe(pipe->handle, nullptr, 0, nullptr, &waiting, nullptr)) return false;
    if (!waiting) return true;
    char piece[kDrainPiece];
    OVERLAPPED o = {};
    o.hEvent = pipe->event;
    ResetEvent(pipe->event);
    DWORD got = 0;
    DWORD want = waiting < kDrainPiece ? waiting : static_cast<DWORD>(kDrainPiece);
    BOOL started = ReadFile(pipe->handle, piece, want, nullptr, &o);
    if (!Wait(pipe, &o, started, &got) || !got) return false;
  }
}

void Close(Pipe* pipe) {
  if (pipe->handle != INVALID_HANDLE_VALUE) CloseHandle(pipe->handle);
  pipe->handle = INVALID_HANDLE_VALUE;
}

bool Open(Pipe* pipe) {
  // Takes the first of the names discord-ipc-0 to discord-ipc-9 that opens. The overlapped flag is
  // what lets Wait give up after its timeout.
  for (int i = 0; i < 10; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "\\\\.\\pipe\\discord-ipc-%d", i);
    HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                           nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      pipe->handle = h;
      return true;
    }
  }
  return false;
}

char g_appId[64] = "";

DWORD WINAPI DiscordThread(void*) {
  Sleep(kTickMs);
  // Taken once, so the elapsed time shown covers the whole session and doesn't restart with each
  // level or connection.
  const long long start = static_cast<long long>(std::time(nullptr));
  int nonce = 1;
  bool toldNotRunning = false;
  Pipe pipe;
  pipe.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!pipe.event) return 0;
  char lastKey[80] = "";
  DWORD lastAttempt = 0;
  bool attempted = false;
  for (;;) {
    if (pipe.handle == INVALID_HANDLE_VALUE) {
      DWORD now = GetTickCount();
      // Unsigned subtraction stays right when the tick count wraps: 0x10 - 0xFFFFFFF0 is 0x20, or
      // 32 ms.
      if (attempted && now - lastAttempt < kRetryMs) {
        Sleep(kTickMs);
        continue;
      }
      attempted = true;
      lastAttempt = now;
      if (!Open(&pipe)) {
        if (!toldNotRunning) LogPrint("discord: Discord isn't running, trying again now and then");
        toldNotRunning = true;
        Sleep(kTickMs);
        continue;
      }
      char payload[128];
      DiscordHandshake(payload, sizeof payload, g_appId);
      bool ok = Send(&pipe, 0, payload);
      if (ok) {
        // Gives the peer time to answer; the drain then drops the answer, or fails if the peer has
        // closed the pipe instead.
        Sleep(kHandshakeWaitMs);
        ok = Drain(&pipe);
      }
      if (!ok) {
        Close(&pipe);
        Sleep(kTickMs);
        continue;
      }
      LogPrint("discord: connected");
      // A new connection knows no earlier status. Since a key contains at least the "|", it can't
      // equal the empty string, so the activity is sent again.
      lastKey[0] = 0;
    }
    char title[48], hero[16];
    AchievementsPresence(title, hero);
    char key[80];
    std::snprintf(key, sizeof key, "%s|%s", title, hero);
    bool ok = true;
    if (std::strcmp(key, lastKey) != 0) {
      char payload[kDiscordFrameMax], shown[160];
      ok = DiscordActivity(payload, sizeof payload, GetCurrentProcessId(), title, hero, start, nonce, shown,
                           sizeof shown) != 0 &&
           Send(&pipe, 1, payload);
      // The nonce and the key move on only after a complete send, so a failed activity is tried
      // again on the next connection.
      if (ok) {
        ++nonce;
        std::strcpy(lastKey, key);
        LogPrint("discord: status %s", shown);
      }
    }
    // Runs even when nothing was sent, to keep answers from piling up and to detect a closed pipe
    // while the status stays the same.
    if (ok) ok = Drain(&pipe);
    if (!ok) {
      LogPrint("discord: connection closed");
      Close(&pipe);
      attempted = false;  // straight back to the pipes after the pause
    }
    Sleep(kTickMs);
  }
}

}  // namespace

size_t DiscordQuote(char* out, size_t size, const char* text) {
  // Two quotes and the terminator are the least that makes a valid string.
  if (size < 3) {
    if (size) out[0] = 0;
    return 0;
  }
  size_t n = 0;
  out[n++] = '"';
  const size_t room = size - 2;  // the closing quote and the terminator
  const auto* s = reinterpret_cast<const unsigned char*>(text ? text : "");
  while (*s) {
    char piece[8];
    // `take` counts the input bytes consumed, `length` the output bytes they become; a quote takes
    // 1 and gives 2.
    size_t take = 1, length;
    if (*s == '"' || *s == '\\') {
      piece[0] = '\\', piece[1] = static_cast<char>(*s), length = 2;
    } else if (*s < 0x20 || *s == 0x7F) {
      length = static_cast<size_t>(std::snprintf(piece, sizeof piece, "\\u%04x", *s));
    } else if (*s < 0x80) {
      piece[0] = static_cast<char>(*s), length = 1;
    } else if ((take = Utf8Length(s)) != 0) {
      std::memcpy(piece, s, take);
      length = take;
    } else {
      // Only the one bad byte is replaced, so decoding picks up again at the very next byte.
      take = 1;
      std::memcpy(piece, "\\ufffd", 6);
      length = 6;
    }
    // A piece goes in whole or not at all. With size 8, room is 6: "abcdef" keeps a to e, and the
    // closing quote and terminator fill the last two bytes.
    if (n + length > room) break;
    std::memcpy(out + n, piece, length);
    n += length;
    s += take;
  }
  out[n++] = '"';
  out[n] = 0;
  return n;
}

bool DiscordFrame(uint32_t opcode, const char* payload, uint8_t out[kDiscordFrameMax], size_t* length) {
  size_t n = std::strlen(payload);
  if (n > kDiscordFrameMax - 8) return false;
  for (int i = 0; i < 4; ++i) {
    // Lowest byte first: a length of 300 (0x12C) is written as 2C 01 00 00.
    out[i] = static_cast<uint8_t>(opcode >> (8 * i));
    out[4 + i] = static_cast<uint8_t>(n >> (8 * i));
  }
  std::memcpy(out + 8, payload, n);
  *length = n + 8;
  return true;
}

size_t DiscordHandshake(char* out, size_t size, const char* appId) {
  char id[kIdQuoted];
  DiscordQuote(id, sizeof id, appId);
  int n = std::snprintf(out, size, "{\"v\":1,\"client_id\":%s}", id);
  // snprintf returns the length it needed, so a result of `size` or more means the JSON was cut,
  // reported as 0.
  return n > 0 && static_cast<size_t>(n) < size ? static_cast<size_t>(n) : 0;
}

size_t DiscordActivity(char* out, size_t size, unsigned long pid, const char* title, const char* hero,
                       long long start, int nonce, char* shown, size_t shownSize) {
  const char* details = title && *title ? title : "In the menus";
  // Without a title the player is in the menus, so a hero alone is not shown.
  bool hasState = hero && *hero && title && *title;
  char stateText[24] = "";
  if (hasState) std::snprintf(stateText, sizeof stateText, "As %s", hero);
  char quotedDetails[kTitleQuoted], quotedState[kHeroQuoted] = "";
  DiscordQuote(quotedDetails, sizeof quotedDetails, details);
  if (hasState) DiscordQuote(quotedState, sizeof quotedState, stateText);
  int n = std::snprintf(out, size,
                        "{\"cmd\":\"SET_ACTIVITY\",\"args\":{\"pid\":%lu,\"activity\":{\"details\":%s%s%s,"
                        "\"timestamps\":{\"start\":%lld}}},\"nonce\":\"%d\"}",
                        pid, quotedDetails, hasState ? ",\"state\":" : "", quotedState, start, nonce);
  // The log's version, with the plain text instead of the JSON escapes.
  if (shown) std::snprintf(shown, shownSize, "\"%s\"%s%s", details, hasState ? " / " : "", stateText);
  return n > 0 && static_cast<size_t>(n) < size ? static_cast<size_t>(n) : 0;
}

void DiscordStart() {
  if (!g_settings.discordEnabled) return;
  if (g_settings.discordAppId.empty()) {
    LogPrint("discord: no application id, status off");
    return;
  }
  // Copies at most 63 characters and always terminates.
  lstrcpynA(g_appId, g_settings.discordAppId.c_str(), sizeof g_appId);
  HANDLE thread = CreateThread(nullptr, 0, &DiscordThread, nullptr, 0, nullptr);
  // Closing the handle doesn't stop the thread; it runs on by itself.
  if (thread) CloseHandle(thread);
}
