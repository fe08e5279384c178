// Problem reports: the logs, settings, newest crash dumps and a description of this PC in one zip
// in the launcher's Reports folder, and the prefilled new-issue page.
#include "ports/problem_report.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <zip.h>

#include "ports/port_run.h"
#include "ports/ports.h"
#include "ports/report_text.h"
#include "ui/translations.h"
#include "common/game_entry.h"
#include "common/zip_member.h"
#include "shell/shell_services.h"
#include "shell/state.h"
#include "ui/widgets.h"
#include "imgui.h"

namespace {

// Files are read and added to the zip in pieces of this size, so that a report's memory stays
// bounded whatever the files' sizes.
constexpr DWORD kPiece = 1 << 20;

std::string Environment(const char* name) {
  char value[512] = {};
  DWORD n = GetEnvironmentVariableA(name, value, sizeof(value));
  return n > 0 && n < sizeof(value) ? std::string(value, n) : std::string();
}

bool ReadAt(HANDLE file, uint64_t offset, uint64_t size, std::string& out) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) return false;
  size_t start = out.size();
  out.resize(start + size);
  uint64_t done = 0;
  while (done < size) {
    DWORD want = static_cast<DWORD>(size - done < kPiece ? size - done : kPiece);
    DWORD got = 0;
    if (!ReadFile(file, &out[start + done], want, &got, nullptr)) return false;
    if (got == 0) break;
    done += got;
  }
  out.resize(start + done);
  return true;
}

bool WritePieces(zipFile zip, const std::string& bytes) {
  bool ok = true;
  for (size_t at = 0; ok && at < bytes.size(); at += kPiece) {
    size_t n = bytes.size() - at < kPiece ? bytes.size() - at : kPiece;
    ok = zipWriteInFileInZip(zip, bytes.data() + at, static_cast<unsigned>(n)) == ZIP_OK;
  }
  return ok;
}

bool AddMember(zipFile zip, const std::string& name, const std::string& bytes, const SYSTEMTIME& now) {
  if (!OpenDeflatedMember(zip, name, now)) return false;
  bool ok = WritePieces(zip, bytes);
  return zipCloseFileInZip(zip) == ZIP_OK && ok;
}

// A crash dump is copied into the zip byte for byte, one piece at a time. False only when the zip
// couldn't be written; a file that can't be read is left out (`added` false).
bool AddDump(zipFile zip, const std::string& name, HANDLE file, const SYSTEMTIME& now, bool& added) {
  added = false;
  LARGE_INTEGER start = {};
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return true;
  if (!OpenDeflatedMember(zip, name, now)) return false;
  std::vector<char> piece(kPiece);
  bool ok = true;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, piece.data(), kPiece, &got, nullptr) || got == 0) break;
    if (zipWriteInFileInZip(zip, piece.data(), got) != ZIP_OK) {
      ok = false;
      break;
    }
  }
  added = true;
  return zipCloseFileInZip(zip) == ZIP_OK && ok;
}

bool ReportsFolderWritable(const std::string& folder) {
  std::string test = folder + "\\.write-test";
  HANDLE h = CreateFileA(test.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

}  // namespace

std::string& LastReportZip() {
  static std::string text;
  return text;
}
std::string& LastReportPage() {
  static std::string text;
  return text;
}
std::string& LastReportError() {
  static std::string text;
  return text;
}

std::string ScrubUserName(const std::string& text) {
  UserNames names;
  names.profile = Environment("USERPROFILE");
  if (!names.profile.empty()) {
    char shortPath[MAX_PATH] = {};
    DWORD n = GetShortPathNameA(names.profile.c_str(), shortPath, MAX_PATH);
    if (n > 0 && n < MAX_PATH && names.profile != shortPath) names.shortProfile = shortPath;
  }
  names.user = Environment("USERNAME");
  names.computer = Environment("COMPUTERNAME");
  return ScrubUserNameOf(text, names);
}

std::string NewestCrashDump(const std::string& folder, uint32_t days) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((folder + "\\*.dmp").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return {};
  bool have = false;
  FILETIME newest = {};
  std::string name;
  do {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (!have || CompareFileTime(&data.ftLastWriteTime, &newest) > 0) {
      have = true;
      newest = data.ftLastWriteTime;
      name = data.cFileName;
    }
  } while (FindNextFileA(find, &data));
  FindClose(find);
  if (!have) return {};
  FILETIME nowTime;
  GetSystemTimeAsFileTime(&nowTime);
  ULARGE_INTEGER written, now;
  written.LowPart = newest.dwLowDateTime;
  written.HighPart = newest.dwHighDateTime;
  now.LowPart = nowTime.dwLowDateTime;
  now.HighPart = nowTime.dwHighDateTime;
  if (written.QuadPart < now.QuadPart) {
    uint64_t age = (now.QuadPart - written.QuadPart) / 10000000ull;
    if (age > static_cast<uint64_t>(days) * 86400ull) return {};
  }
  return folder + "\\" + name;
}

bool WriteReportZip(const std::vector<ReportFile>& files, const std::string& about, std::string& zipPath,
                    std::string& error) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  std::string folder = LauncherFolder() + "\\Reports";
  SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr);
  if (!ReportsFolderWritable(folder)) {
    char temp[MAX_PATH + 1] = {};
    DWORD n = GetTempPathA(sizeof(temp), temp);
    folder = std::string(temp, n < sizeof(temp) ? n : 0) + "Lanthorn reports";
    SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr);
  }
  // Two reports in one second get names of their own: no zip replaces an earlier one.
  for (int number = 1;; ++number) {
    zipPath = folder + "\\" +
              ReportZipName(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, number);
    if (GetFileAttributesA(zipPath.c_str()) == INVALID_FILE_ATTRIBUTES || number >= 1000) break;
  }
  zipFile zip = zipOpen64(zipPath.c_str(), APPEND_STATUS_CREATE);
  if (!zip) {
    error = "The report file couldn't be created in " + zipPath;
    return false;
  }
  bool ok = AddMember(zip, "About this PC.txt", ScrubUserName(about), now);
  for (const ReportFile& f : files) {
    HANDLE h = CreateFileA(f.path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) continue;
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(h, &size)) {
      CloseHandle(h);
      continue;
    }
    uint64_t bytes = static_cast<uint64_t>(size.QuadPart);
    if (!f.isText) {
      bool added = false;
      if (bytes <= kReportDumpLimit && !AddDump(zip, f.zipName, h, now, added)) ok = false;
      CloseHandle(h);
      continue;
    }
    // A long log goes in as its scrubbed head, the marker and its scrubbed tail, one part in
    // memory at a time.
    bool cut = bytes > kReportTextLimit;
    std::string part;
    if (!ReadAt(h, 0, cut ? kReportTextHead : bytes, part)) {
      CloseHandle(h);
      continue;
    }
    if (!cut) {
      CloseHandle(h);
      if (!AddMember(zip, f.zipName, ScrubUserName(part), now)) ok = false;
      continue;
    }
    std::string tail;
    bool read = ReadAt(h, bytes - kReportTextTail, kReportTextTail, tail);
    CloseHandle(h);
    if (!read) continue;
    if (!OpenDeflatedMember(zip, f.zipName, now)) {
      ok = false;
      continue;
    }
    bool written = WritePieces(zip, ScrubUserName(part));
    part = LeftOutMarker(bytes);
    written = WritePieces(zip, part) && written;
    part.clear();
    part.shrink_to_fit();
    written = WritePieces(zip, ScrubUserName(tail)) && written;
    if (zipCloseFileInZip(zip) != ZIP_OK || !written) ok = false;
  }
  if (zipClose(zip, nullptr) != ZIP_OK) ok = false;
  if (!ok) {
    DeleteFileA(zipPath.c_str());
    error = "The report couldn't be written (is the disk full?).";
    return false;
  }
  return true;
}

std::string ReportGameTitle(const LauncherState& state) {
  if (state.selected < 0 || state.selected >= static_cast<int32_t>(state.games.size())) return "Quennet - PC";
  std::string title = GameKindTitle(state.games[static_cast<size_t>(state.selected)].kind);
  for (size_t at; (at = title.find("  ")) != std::string::npos;) title.erase(at, 1);
  return title;
}

void ShowInExplorer(const std::string& path) {
  std::string parameters = "/select,\"" + path + "\"";
  ShellExecuteA(nullptr, "open", "explorer.exe", parameters.c_str(), nullptr, SW_SHOWNORMAL);
}

void OpenWebPage(const std::string& address) {
  // Through the https class, as the browser's association names it: the shell then takes the
  // address as an argument only and never searches for it as a file (Wine's search copies the
  // address into a fixed path buffer and overruns it with long addresses).
  SHELLEXECUTEINFOA info = {};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_CLASSNAME | SEE_MASK_FLAG_NO_UI;
  info.lpClass = address.compare(0, 7, "http://") == 0 ? "http" : "https";
  info.lpVerb = "open";
  info.lpFile = address.c_str();
  info.nShow = SW_SHOWNORMAL;
  ShellExecuteExA(&info);
}

bool MakeReport(LauncherState& state, std::string& title) {
  LastReportError().clear();
  std::vector<ReportFile> files;
  files.push_back({"Lanthorn.ini", LauncherIniPath(), true});
  if (!state.pcFolder.empty()) {
    files.push_back({"Quennet-PC/QuennetFix.log", state.pcFolder + "\\QuennetFix.log", true});
    files.push_back({"Quennet-PC/QuennetFix.ini", state.pcFolder + "\\QuennetFix.ini", true});
    if (!state.pcStatus.gameIniPath.empty())
      files.push_back({"Quennet-PC/Quennet.ini", state.pcStatus.gameIniPath, true});
  }
  std::vector<std::pair<std::string, std::string>> ports;
  for (const PortInfo& port : kPorts) {
    std::string folder = PortFolderPath(port.portFolder, port.legacyFolder);
    std::string name = port.portFolder;
    files.push_back({name + "/" + port.logName, folder + "\\" + port.logName, true});
    files.push_back({name + "/settings.toml", folder + "\\settings.toml", true});
    files.push_back({name + "/port-query.log", folder + "\\port-query.log", true});
    ports.emplace_back(name, folder);
  }
  for (const auto& [name, folder] : ports) {
    std::string dump = NewestCrashDump(folder + "\\CrashDumps", 14);
    if (!dump.empty()) files.push_back({name + "/" + dump.substr(dump.rfind('\\') + 1), dump, false});
  }
  std::string pc = DescribeThisPc();
  if (!WriteReportZip(files, AboutThisPcText(state), LastReportZip(), LastReportError())) return false;

  std::vector<std::string> pcLines;
  for (size_t from = 0; from < pc.size();) {
    size_t end = pc.find("\r\n", from);
    std::string line = pc.substr(from, end == std::string::npos ? std::string::npos : end - from);
    from = end == std::string::npos ? pc.size() : end + 2;
    for (const char* start : {"Windows:", "Processor:", "Memory:", "Graphics:", "Display:"}) {
      if (line.compare(0, std::strlen(start), start) == 0) {
        pcLines.push_back("- " + line + "\n");
        break;
      }
    }
  }
  std::string pads = ControllerNames(state);
  pcLines.push_back("- Controllers: " + (pads.empty() ? std::string("none connected") : pads) + "\n");
  for (std::string& line : pcLines) line = ScrubUserName(line);
  if (title.empty()) title = ReportGameTitle(state) + ": ";
  const std::string& zip = LastReportZip();
  LastReportPage() = NewBugPage(title, ReportGameTitle(state), ReportVersions(state), pcLines,
                                zip.substr(zip.rfind('\\') + 1));
  ShowInExplorer(zip);
  OpenWebPage(LastReportPage());
  return true;
}

void DrawReportProblem(LauncherState& state) {
  DrawSectionHeading(Translate("Problems"));
  if (ImGui::Button(Translate("Report a problem"))) {
    std::string title;
    if (!MakeReport(state, title)) SetStatusMessage(state, LastReportError(), true);
  }
  HoverTooltip(Translate("Puts the logs, the settings and a description of this PC into one zip and opens a new "
                         "report on GitHub. Nothing is sent by itself; your Windows user name, profile path and "
                         "computer name are taken out of the texts, and crash dumps are included unchanged."));
  ImGui::SameLine();
  if (ImGui::Button(Translate("Open the issues on GitHub")))
    OpenWebPage(IssuePage);
  if (!LastReportZip().empty() && LastReportError().empty()) {
    ImGui::SameLine();
    if (ImGui::Button(Translate("Show the zip"))) ShowInExplorer(LastReportZip());
    ImGui::SameLine();
    if (ImGui::Button(Translate("Open the report page")))
      OpenWebPage(LastReportPage());
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(150 / 255.0f, 190 / 255.0f, 110 / 255.0f, 1.0f));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::Text(Translate("Saved: %s"), LastReportZip().c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
  }
}
