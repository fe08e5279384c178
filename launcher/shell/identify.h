// Which game a folder or file is: the PC edition, or a console release as an extracted folder or
// a disc image, identified by the console executable's certificate. The readers of the
// executable and of the disc's file system are the port framework's (kernel/xbe.h, kernel/disc.h);
// these are the launcher's calls over them, with paths as ANSI texts.
#pragma once

#include <cstdint>
#include <string>

#include "common/game_entry.h"
#include "kernel/byte_source.h"

// Where a certificate is read from: a source and a base offset added to every position (0 for an
// executable file of its own, the partition start for one inside a disc image).
struct XbeReader {
  const xbe::Source* source = nullptr;
  uint64_t base = 0;
};

// Fills the entry (location, disc flag, title id, title, region bits, kind) and returns its kind;
// 0 when the path is no supported game.
GameKind IdentifyGame(const std::string& path, GameEntry& entry);
// The certificate of the executable at `offset` in the reader's source; false when it can't be
// read, the magic is wrong or the certificate lies out of range. Outputs written only on success.
bool ReadXbeCertificate(const XbeReader& reader, uint64_t offset, uint32_t* titleId, std::string* title,
                        uint32_t* regionFlags);
// A file (not a folder) inside a disc image, by its inner path with backslashes: its byte offset
// in the image and its size. Outputs written only on success.
bool FindFileInDiscImage(const std::string& imagePath, const std::string& innerPath, uint64_t* dataOffset,
                         uint32_t* size);

// The identification of a disc image held by a source (the file-free part of IdentifyGame).
GameKind IdentifyDiscImage(const xbe::Source& image, GameEntry& entry);
// The location IdentifyGame uses for a path: trailing separators removed (paths longer than three
// characters) and a last component "default.xbe" cut off.
std::string GameLocationForPath(const std::string& path);

// The system's open dialog for one existing disc image; the path in the ANSI code page.
bool PickDiscImageDialog(std::string& path);
