// Members written into the zips the launcher makes (saves backups, problem reports).
#pragma once

#include <windows.h>

#include <string>

#include <zip.h>

// Starts a deflated member named `name`, stamped with the local time `when`.
bool OpenDeflatedMember(zipFile zip, const std::string& name, const SYSTEMTIME& when);
