#include "common/zip_member.h"

bool OpenDeflatedMember(zipFile zip, const std::string& name, const SYSTEMTIME& when) {
  zip_fileinfo info = {};
  info.tmz_date.tm_year = when.wYear;
  info.tmz_date.tm_mon = when.wMonth - 1;
  info.tmz_date.tm_mday = when.wDay;
  info.tmz_date.tm_hour = when.wHour;
  info.tmz_date.tm_min = when.wMinute;
  info.tmz_date.tm_sec = when.wSecond;
  return zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                               Z_DEFAULT_COMPRESSION, 1) == ZIP_OK;
}
