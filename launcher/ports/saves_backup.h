// A game's saves zipped to the desktop and restored from such a zip, mods added from zips, and a
// port's shader cache set aside. Every operation returns false with one sentence for the user.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The desktop + "\Lanthorn saves - <title> - <stamp>.zip", the title's \ / : * ? " < > | made '-'.
std::string SavesZipName(const std::string& title);
// The same with " - before restore " before the stamp.
std::string BeforeRestoreZipName(const std::string& title);

// Zips every file below the saves folder, after the note "lanthorn-backup.txt", into
// "<zip>.part", checks each entry's size against the file on disk, then gives it its name.
bool BackupSaves(const std::string& savesFolder, const std::string& zipPath, size_t& count, std::string& error,
                 const std::string& title);
// Restores a backup of the same game: the current saves are zipped to the desktop first (when
// there are any) and the folder is set aside; a failed unpack puts it back.
bool RestoreSaves(const std::string& zipPath, const std::string& savesFolder, const std::string& title,
                  std::string& beforeRestoreZip, std::string& error);

// What a mod zip holds.
struct ModZipCheck {
  bool hasDataFolder = false;        // a file lies below a folder named Data
  bool hasDll = false;               // a file's path ends in .dll
  std::vector<std::string> dllNames; // those files' names, in zip order
  std::vector<std::string> iniNames; // the names of its .ini files, which a code mod's adding writes too
  std::string message;               // why the zip can't be used; empty when it can
};
ModZipCheck CheckModZip(const std::string& zipPath);
// The position of the entry path's Data component ("data/" at the start or after a '/', any
// case), or npos.
size_t FindDataFolder(const std::string& path);
// A code mod's .dll and .ini files go loose into the mods folder (an .ini that is there stays); a
// data mod is unpacked into a new folder beside mods folder\name and takes its place only once
// every file is written, the earlier version going to the Recycle Bin.
bool InstallModZip(const std::string& zipPath, const std::string& modsFolder, const std::string& modName,
                   bool codeMod, size_t& count, std::string& error);

// Renames the shader folder to "<folder>.cleared-<stamp>" and deletes all but the two newest such
// set-aside folders.
bool ClearShaderCache(const std::string& shaderFolder, std::string& newName, std::string& error);
// Whether a folder name is "<name>.cleared-" followed by exactly a time stamp.
bool IsClearedShaderName(const std::string& folderName, const std::string& shaderName);
