// Services of the system's shell and file system shared by the launcher: its own folder, ANSI
// paths, the folder and file pickers, a write test, restarting itself, folder copies and deletes,
// whole-file reads and removing its own files after it has exited. Paths are ANSI texts.
#pragma once

#include <string>

// The folder of the launcher's executable (no trailing separator); "." when the module path has
// no separator. Computed once; safe from any thread.
std::string LauncherFolder();
// The path in the system's ANSI code page; when a character has no ANSI form, the path's short
// (8.3) form; empty when neither works.
std::string WideToAnsiPath(const std::wstring& widePath);
// The text of a code page as UTF-16 (an empty or invalid text gives what the system gives).
std::wstring TextToWide(const std::string& text, unsigned codePage);
// The ANSI text as UTF-16.
std::wstring AnsiToWide(const std::string& ansi);
// The ANSI text (a path) as UTF-8, as every text the window draws must be.
std::string AnsiToUtf8(const std::string& ansi);
// A modal folder picker; on true `folder` holds the chosen folder.
bool PickFolderDialog(std::string& folder, const std::wstring& title);
// The system's open dialog for one existing file (of the pattern, or any); on true `path` holds it.
bool PickFileDialog(std::string& path, const std::wstring& title, const std::wstring& filterName,
                    const std::wstring& pattern);
// True only when a file can be created in the folder; for a folder that does not exist yet, the
// nearest existing parent folder is tested.
bool FolderIsWritable(const std::string& folder);
// Starts <launcherFolder>\Lanthorn.exe with the arguments ("runas" when elevate); true when the
// shell reports success.
bool RelaunchLauncher(const std::string& launcherFolder, bool elevate, const std::string& arguments);
// Sends a file or folder to the Recycle Bin; false when the shell refused or aborted.
bool RecycleToBin(const std::string& path);
// Creates the target with its parents and copies everything in the source into it.
bool CopyFolderInto(const std::string& sourceFolder, const std::string& targetFolder);
// After the launcher has exited, deletes its executable and the SDL3.dll beside it.
void ScheduleSelfDelete();
// The whole file as bytes; false when it can't be opened (or held), the string then unchanged.
bool ReadWholeFile(const std::string& path, std::string& bytes);
// Deletes a folder with everything below it; links and junctions are removed, never entered.
void DeleteFolderTree(const std::string& folder);

// The command line and working folder that ScheduleSelfDelete runs for this executable path;
// false when the path can't be handed to the command processor safely (then nothing is run).
bool SelfDeleteCommand(const std::string& exePath, std::string* commandLine, std::string* workingFolder);
