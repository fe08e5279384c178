/*
 * Wraps the Windows calls the launcher needs for text encodings, dialogs, starting itself and file
 * work. Paths are passed around in the ANSI code page; wide paths from the system come in through
 * WideToAnsiPath, which returns nothing rather than a name that means another file. AnsiToUtf8
 * makes such a path fit for display. Failures come back as false or an empty string, except in the
 * two cleanup functions that return nothing and just do what they can. The one state kept between
 * calls is the folder found by LauncherFolder.
 */
#include "shell/shell_services.h"

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <shellapi.h>

#include <cstdio>
#include <mutex>
#include <new>

#include "common/file_helpers.h"
#include "ui/translations.h"

// Tries the name itself, then its short 8.3 form, which usually has plain characters only. The
// result is empty when neither fits the code page, so callers must test for that.
std::string WideToAnsiPath(const std::wstring& widePath) {
  if (widePath.empty()) return {};
  auto convert = [](const std::wstring& w, std::string* out) {
    char buffer[520];
    BOOL usedDefault = FALSE;
    // With UTF-8 as the ANSI code page, the conversion rejects both the no-best-fit flag and the
    // used-default pointer, so neither may be passed.
    bool utf8 = GetACP() == CP_UTF8;
    int n = WideCharToMultiByte(CP_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, w.c_str(), -1, buffer, sizeof(buffer),
                                nullptr, utf8 ? nullptr : &usedDefault);
    // A replaced character would make the path name a different file, so it counts as failure, as
    // does a text too long for the buffer.
    if (n <= 0 || usedDefault) return false;
    *out = buffer;
    return true;
  };
  std::string result;
  if (convert(widePath, &result)) return result;
  wchar_t shortPath[520];
  DWORD n = GetShortPathNameW(widePath.c_str(), shortPath, 520);
  // When the buffer is too small the call returns the size it needs, so 520 or more means nothing
  // usable was written. It returns 0 when the path doesn't exist.
  if (n == 0 || n >= 520) return {};
  if (convert(shortPath, &result)) return result;
  return {};
}

std::wstring TextToWide(const std::string& text, unsigned codePage) {
  if (text.empty()) return {};
  // The first call only counts. The length is passed explicitly, so no terminator is counted or
  // written.
  int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring w(n, L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), w.data(), n);
  return w;
}

std::wstring AnsiToWide(const std::string& ansi) { return TextToWide(ansi, CP_ACP); }

std::string AnsiToUtf8(const std::string& ansi) {
  // Goes through UTF-16, as Windows converts between code pages only by that route.
  std::wstring wide = AnsiToWide(ansi);
  if (wide.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string LauncherFolder() {
  static std::once_flag once;
  static std::string folder;
  // Worked out once, even when several threads ask at the same time; later calls copy the stored
  // text.
  std::call_once(once, [] {
    wchar_t wide[520];
    DWORD n = GetModuleFileNameW(nullptr, wide, 520);
    std::string path;
    // A path cut short returns the full buffer size, 520, and is rejected rather than used in
    // part.
    if (n > 0 && n < 520) path = WideToAnsiPath(std::wstring(wide, n));
    if (path.empty()) {
      char ansi[260];
      DWORD m = GetModuleFileNameA(nullptr, ansi, 260);
      if (m > 0 && m < 260) path.assign(ansi, m);
    }
    size_t slash = path.find_last_of("\\/");
    // "C:\Lanthorn\Lanthorn.exe" gives "C:\Lanthorn", without a final slash, so callers add their
    // own. With no path at all the current folder stands in.
    folder = slash == std::string::npos ? "." : path.substr(0, slash);
  });
  return folder;
}

namespace {

// The system's open dialog with the extra options and file types; on true `path` holds the chosen
// file or folder in the ANSI code page.
bool RunOpenDialog(std::string& path, const std::wstring& title, FILEOPENDIALOGOPTIONS extraOptions,
                   const COMDLG_FILTERSPEC* types, UINT typeCount) {
  // This fails when the thread already uses COM in another mode. The dialog is tried all the same,
  // but only a successful call is paired with CoUninitialize below.
  HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  bool chosen = false;
  IFileOpenDialog* dialog = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog)))) {
    if (typeCount > 0) dialog->SetFileTypes(typeCount, types);
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    // Adds to the dialog's default options instead of replacing them. FOS_FORCEFILESYSTEM limits
    // the choice to items that have a real path.
    dialog->SetOptions(options | FOS_FORCEFILESYSTEM | extraOptions);
    dialog->SetTitle(title.c_str());
    // Cancelling also returns a failure code, so `path` then keeps the caller's value.
    if (SUCCEEDED(dialog->Show(GetActiveWindow()))) {
      IShellItem* item = nullptr;
      if (SUCCEEDED(dialog->GetResult(&item))) {
        PWSTR chosenPath = nullptr;
        if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &chosenPath))) {
          std::string ansi = WideToAnsiPath(chosenPath);
          // The shell allocated this text, so it must be freed with the COM allocator, once it has
          // been converted.
          CoTaskMemFree(chosenPath);
          // A path that can't be written in the ANSI code page counts as nothing chosen.
          if (!ansi.empty()) {
            path = ansi;
            chosen = true;
          }
        }
        item->Release();
      }
    }
    dialog->Release();
  }
  if (SUCCEEDED(init)) CoUninitialize();
  return chosen;
}

// An interface text of a dialog in the current language.
std::wstring TranslatedWide(const std::wstring& text) {
  // TranslateString works on UTF-8, so the text is converted there and back. An unchanged or
  // unconvertible text falls back to the original.
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(n > 0 ? n : 0, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), n, nullptr, nullptr);
  const std::string shown = TranslateString(utf8);
  if (shown == utf8) return text;
  int m = MultiByteToWideChar(CP_UTF8, 0, shown.data(), static_cast<int>(shown.size()), nullptr, 0);
  std::wstring wide(m > 0 ? m : 0, L'\0');
  if (m > 0) MultiByteToWideChar(CP_UTF8, 0, shown.data(), static_cast<int>(shown.size()), wide.data(), m);
  return wide.empty() ? text : wide;
}

}  // namespace

bool PickFolderDialog(std::string& folder, const std::wstring& title) {
  return RunOpenDialog(folder, TranslatedWide(title), FOS_PICKFOLDERS | FOS_PATHMUSTEXIST, nullptr, 0);
}

bool PickFileDialog(std::string& path, const std::wstring& title, const std::wstring& filterName,
                    const std::wstring& pattern) {
  // Named variables, because the filter table holds bare pointers into them until the dialog has
  // closed.
  const std::wstring shownFilter = TranslatedWide(filterName), allFiles = TranslatedWide(L"All files");
  COMDLG_FILTERSPEC types[2] = {{shownFilter.c_str(), pattern.c_str()}, {allFiles.c_str(), L"*.*"}};
  return RunOpenDialog(path, TranslatedWide(title), FOS_FILEMUSTEXIST, types, 2);
}

bool FolderIsWritable(const std::string& folder) {
  // The nearest folder that exists: a folder that is not there yet is writable when it can be
  // made, which its first existing parent decides.
  std::string test = folder;
  while (!test.empty() && (test.back() == '\\' || test.back() == '/') && test.size() > 3) test.pop_back();
  for (;;) {
    // Climbs one folder per round. For "D:\Games\New\Sub" with only "D:\Games" present, it tests
    // the full path, then "D:\Games\New", then "D:\Games", and stops there.
    DWORD attributes = GetFileAttributesA(test.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
      break;
    }
    DWORD error = GetLastError();
    // Any other error, such as denied access, says nothing about whether the folder exists, so the
    // climb ends.
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return false;
    size_t slash = test.find_last_of("\\/");
    if (slash == std::string::npos || slash == 0) return false;
    // Keeps the slash of a drive root: "D:\New" becomes "D:\", since "D:" alone means the current
    // folder on that drive.
    size_t parent = slash == 2 && test[1] == ':' ? 3 : slash;
    // At "D:\" the parent is no shorter than the path itself. Without this test a missing drive
    // would loop for ever.
    if (parent >= test.size()) return false;
    test.resize(parent);
  }
  if (!test.empty() && test.back() != '\\' && test.back() != '/') test += '\\';
  std::string probe = test + "quennetfix-write-test.tmp";
  // Really creates a file, as attributes don't show access rights. Closing the handle deletes it
  // again.
  HANDLE h = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

bool RelaunchLauncher(const std::string& launcherFolder, bool elevate, const std::string& arguments) {
  std::string exe = launcherFolder + "\\Lanthorn.exe";
  HINSTANCE r = ShellExecuteA(nullptr, elevate ? "runas" : "open", exe.c_str(),
                              arguments.empty() ? nullptr : arguments.c_str(), launcherFolder.c_str(),
                              SW_SHOWNORMAL);
  // ShellExecute reports success with a value above 32. Declining the elevation prompt gives
  // false. This process keeps running either way, so ending it is up to the caller.
  return reinterpret_cast<INT_PTR>(r) > 32;
}

bool RecycleToBin(const std::string& path) {
  std::string from = path;
  // The shell expects a list of paths ended by an empty one, so the text needs two null characters
  // at its end.
  from.push_back('\0');
  from.push_back('\0');
  SHFILEOPSTRUCTA op = {};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  // FOF_ALLOWUNDO is what sends the files to the bin instead of deleting them; the other flags
  // suppress windows and questions.
  op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_ALLOWUNDO | FOF_NOERRORUI;
  return SHFileOperationA(&op) == 0 && !op.fAnyOperationsAborted;
}

bool CopyFolderInto(const std::string& sourceFolder, const std::string& targetFolder) {
  int made = SHCreateDirectoryExA(nullptr, targetFolder.c_str(), nullptr);
  // A target that already exists is fine; the copy then goes into it.
  if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS && made != ERROR_FILE_EXISTS) return false;
  int code = 0;
  // The "\*" copies the folder's contents; without it the folder itself would end up inside the
  // target.
  return ShellCopy(sourceFolder + "\\*", targetFolder, code);
}

// Builds a command that tries up to 30 times to delete the program and SDL3.dll, with ping as a
// pause of about a second, since a running program's file can't be deleted. It stops early once
// both are gone. The outputs are set only on true.
bool SelfDeleteCommand(const std::string& exePath, std::string* commandLine, std::string* workingFolder) {
  // Only the file names go into the command text, with the launcher's folder as the working
  // folder: the command processor expands '%' sequences and loop variables in what it reads, so a
  // folder name must never be part of it. A name outside a plain character set is not handed over.
  size_t slash = exePath.find_last_of("\\/");
  if (slash == std::string::npos) return false;
  std::string dir = exePath.substr(0, slash);
  std::string name = exePath.substr(slash + 1);
  // A drive letter is required because the command processor can't use a network path as its
  // working folder.
  bool driveFolder = dir.size() >= 2 && dir[1] == ':' &&
                     ((dir[0] >= 'A' && dir[0] <= 'Z') || (dir[0] >= 'a' && dir[0] <= 'z'));
  if (!driveFolder || name.empty()) return false;
  for (char c : name) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
                 c == '.' || c == '-' || c == '_';
    if (!plain) return false;
  }
  // "C:" alone would mean the current folder on that drive, so the root gets its slash.
  if (dir.size() == 2) dir += '\\';
  *workingFolder = dir;
  *commandLine = "cmd.exe /c for /l %i in (1,1,30) do (ping -n 2 127.0.0.1 >nul & del /f /q \"" + name +
                 "\" \"SDL3.dll\" 2>nul & if not exist \"" + name + "\" if not exist \"SDL3.dll\" exit)";
  return true;
}

void ScheduleSelfDelete() {
  char exe[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  std::string exePath(exe, n);
  std::string commandLine, workingFolder;
  if (!SelfDeleteCommand(exePath, &commandLine, &workingFolder)) {
    // Without a command that is safe to run, the files go at the next restart (when allowed).
    size_t slash = exePath.find_last_of("\\/");
    std::string sdl = (slash == std::string::npos ? std::string(".") : exePath.substr(0, slash)) + "\\SDL3.dll";
    // Needs administrator rights; without them the call fails and the files stay.
    MoveFileExA(exePath.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    MoveFileExA(sdl.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    return;
  }
  char system[MAX_PATH];
  UINT s = GetSystemDirectoryA(system, MAX_PATH);
  if (s == 0 || s >= MAX_PATH) return;
  // The full path makes sure the system's own command processor runs, not a file of that name
  // found elsewhere.
  std::string cmd = std::string(system) + "\\cmd.exe";
  STARTUPINFOA si = {};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION pi = {};
  if (CreateProcessA(cmd.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                     workingFolder.c_str(), &si, &pi)) {
    // Closing the handles doesn't end the command, which goes on after the launcher exits. The
    // launcher has to exit within the command's 30 rounds for the deletion to work.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::string data;
  try {
    char piece[65536];
    size_t got;
    while ((got = std::fread(piece, 1, sizeof(piece), f)) > 0) data.append(piece, got);
  } catch (const std::bad_alloc&) {
    // Larger than this 32-bit process can hold: not read.
    std::fclose(f);
    return false;
  }
  std::fclose(f);
  // Handed over only at the end, so a file that can't be opened or held leaves the caller's text
  // as it was.
  bytes.swap(data);
  return true;
}

void DeleteFolderTree(const std::string& folder) {
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::string name = found.cFileName;
      // Following these two names would recurse into the folder itself or its parent.
      if (name == "." || name == "..") continue;
      std::string path = folder + "\\" + name;
      DWORD a = found.dwFileAttributes;
      // A link or junction is removed as such and never entered; otherwise the files it points to,
      // outside this tree, would be deleted too.
      if (a & FILE_ATTRIBUTE_REPARSE_POINT) {
        if (a & FILE_ATTRIBUTE_DIRECTORY) {
          RemoveDirectoryA(path.c_str());
        } else {
          DeleteFileA(path.c_str());
        }
      } else if (a & FILE_ATTRIBUTE_DIRECTORY) {
        DeleteFolderTree(path);
      } else {
        // DeleteFile refuses read-only files, so the attribute is cleared first.
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
      }
    } while (FindNextFileA(h, &found));
    // The search keeps the folder open, so it must end before the folder can be removed.
    FindClose(h);
  }
  // Works only on an empty folder: if something inside could not be deleted, the folder stays and
  // no error is reported.
  RemoveDirectoryA(folder.c_str());
}
