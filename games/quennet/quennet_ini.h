#pragma once
// The PC fix's QuennetFix.ini as the fix reads it, and the launcher's Lanthorn.ini lines that name
// the PC game's folder. Portable: built natively for the tests and the fuzzer.
#include <map>
#include <string>
#include <vector>

namespace quennet::ini {

// Sections and keys in lower case; values as written.
using Section = std::map<std::string, std::string>;
using File = std::map<std::string, Section>;

// A QuennetFix.ini's text (after a UTF-8 byte-order mark): lines trimmed of blanks, tabs, CR and LF; empty lines and
// lines starting with "#" or ";" skipped; "[name]" starts a section (lines before any belong to ""); other lines are
// key=value, the value cut at a ";" or "#" and trimmed; a line without "=" is skipped and a later key replaces an
// earlier one.
File Parse(const std::string& text);

// The file's values by section and key (in any case), with the number of settings taken: a
// number or flag read counts when its key is there, a word only when it is one of the words.
struct Reader {
  const File& file;
  int taken = 0;

  const std::string* Get(const char* section, const char* key) const;
  // strtol, base 10, held to [min, max].
  bool Int(const char* section, const char* key, int& out, int min, int max);
  // strtol of the value is not 0.
  bool Bool(const char* section, const char* key, bool& out);
  // atof held to [min, max]; a value that is not a number reads as min.
  bool Float(const char* section, const char* key, float& out, float min, float max);
  // The index of the word equal to the value in lower case; out is unchanged when none is.
  bool Word(const char* section, const char* key, int& out, const std::vector<const char*>& words);
  bool Text(const char* section, const char* key, std::string& out);
};

// The folders Lanthorn.ini's "game" lines name for the PC edition ("quennet-pc|<folder>", the key
// and the prefix in any case), in the file's order. Lines without "=" are skipped.
std::vector<std::string> PcFolders(const std::string& lanthorn_ini);

}  // namespace quennet::ini
