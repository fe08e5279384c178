// The install step of an update, apart from its download: the zip's files put into the launcher's
// folder through temporary names, every replaced file put back on a failure.
#pragma once

#include <atomic>
#include <string>

// A failure's text for the user: an English sentence, or one around a file's name, each part
// translated on its own when shown.
struct UpdateFailure {
  std::string before, name, after;
  std::string English() const { return before + name + after; }
};

// Unpacks the zip over `folder`; true when every entry is in place. On false `failure` holds the
// text shown to the user and the folder is as it was. `progress` (per mille) follows the entries.
bool InstallUpdateZip(const std::wstring& folder, const std::string& zipBytes, UpdateFailure& failure,
                      std::atomic<int>* progress);
// The build's release host, repository path ("/owner/name") and port.
const wchar_t* UpdateHost();
const wchar_t* UpdateRepository();
int UpdatePort();
// The build's box-art host, asked on the same port.
const wchar_t* BoxArtHost();
