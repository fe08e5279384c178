// Discord presence: the current level and hero as the player's activity, sent over Discord's
// local pipe from a thread of its own. Nothing here ever affects the game.
#pragma once

#include <cstddef>
#include <cstdint>

// Starts the client thread when [Discord] asks for it (after the achievements start).
void DiscordStart();

// A JSON string of `text` (quotes included) in out[size]: quote and backslash escaped, control
// characters as \u00XX, other bytes as they stand when they form UTF-8 (else U+FFFD). A text too
// long for the buffer is cut between whole characters, never inside an escape. The length written.
size_t DiscordQuote(char* out, size_t size, const char* text);

// A frame of the pipe: opcode and payload length (both 32-bit little-endian), then the payload.
// False (nothing written) when the frame would pass 1024 bytes.
constexpr size_t kDiscordFrameMax = 1024;
bool DiscordFrame(uint32_t opcode, const char* payload, uint8_t out[kDiscordFrameMax], size_t* length);

// The payloads: the handshake, and the activity for a level title (empty: in the menus) and hero.
size_t DiscordHandshake(char* out, size_t size, const char* appId);
size_t DiscordActivity(char* out, size_t size, unsigned long pid, const char* title, const char* hero,
                       long long start, int nonce, char* shown, size_t shownSize);
