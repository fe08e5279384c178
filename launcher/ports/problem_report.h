// Problem reports: one zip of the logs, settings, newest crash dumps and a description of this
// PC, with the user's names taken out of every text; the prefilled new-issue page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LauncherState;

struct ReportFile {
  std::string zipName;  // member name: folder part and file name joined by '/'
  std::string path;
  bool isText = true;   // logs and settings: scrubbed and cut when long; dumps go in byte for byte
};

// The zip of the last report (also of one that failed), its issue page, and why it failed.
std::string& LastReportZip();
std::string& LastReportPage();
std::string& LastReportError();

// The text with this user's profile path (long and 8.3 form), user name and computer name out.
std::string ScrubUserName(const std::string& text);
// The newest *.dmp in the folder when written within the last `days` days (a future time counts).
std::string NewestCrashDump(const std::string& folder, uint32_t days);
// Writes "About this PC.txt" and the files into a new zip in the launcher's Reports folder (the
// temporary folder's "Lanthorn reports" when that can't be written). Missing, locked and unreadable
// files are left out, and dumps above 96 MiB.
bool WriteReportZip(const std::vector<ReportFile>& files, const std::string& about, std::string& zipPath,
                    std::string& error);

// The selected game's title with single blanks around its hyphen; "Quennet - PC" without one.
std::string ReportGameTitle(const LauncherState& state);
// Explorer on the file's folder with the file selected.
void ShowInExplorer(const std::string& path);
// Opens a web address in the default browser.
void OpenWebPage(const std::string& address);
// Writes the report's zip, then shows it in Explorer and opens the prefilled issue page (titled
// "<game>: " when `title` is empty). False when the zip couldn't be written (LastReportError).
bool MakeReport(LauncherState& state, std::string& title);
// The "Problems" block of a settings page.
void DrawReportProblem(LauncherState& state);
