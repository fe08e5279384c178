// The self-update's rules on texts: versions, the release page's answers, digests and the names
// inside an update's zip. Pure functions, shared by the launcher and its native tests.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The largest bodies the update fetches: the zip, its digest file and the release's page.
constexpr size_t kUpdateZipCap = size_t(128) << 20;
constexpr size_t kUpdateDigestCap = size_t(4) << 10;
constexpr size_t kUpdatePageCap = size_t(2) << 20;

// The newer version (`latest` without its leading 'v') when `latest` is newer than `running` in
// their first four numbers; empty otherwise.
std::string NewerVersion(const std::string& latest, const std::string& running);
// The tag of a Location header that points at "/releases/tag/<tag>": up to '/', '?' or the end,
// at most 32 characters, a character outside ASCII as '?'. Empty without the marker.
std::string TagFromLocation(const std::string& location);
// The digest of a ".sha256" file: its first 64 characters when they are hexadecimal digits and no
// further hexadecimal digit follows; lower case. Empty otherwise.
std::string DigestFromFile(const std::string& body);
// The digest on a release's page: the first run of exactly 64 hexadecimal digits, standing as a
// word of its own, within 400 characters after an occurrence of the word "SHA-256"; lower case.
// Empty when there is none.
std::string DigestFromPage(const std::string& page);
// The top folder ("name/") that every entry shares and that is stripped, or empty when the names
// don't all share one or one of them is "Lanthorn.exe".
std::string SharedTopFolder(const std::vector<std::string>& names);
// True for an entry name (after stripping) that may be written: not empty, no "..", no leading
// '/' or '\', no ':'.
bool UpdateEntryNameSafe(const std::string& name);
// True for a path below the launcher folder ('\' separated) that holds the user's own files or
// settings, which an update never writes over: Lanthorn.ini, QuennetFix\launcher.ini, lang\*.txt,
// anything in covers, Logs, Reports or Screenshots, and a port's saves.
bool IsUsersOwnFile(const std::string& relativePath);
