// The translations' file format, the printf check and the look-ups, against small lang texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ui/translation_table.h"

namespace {

TranslationTable Loaded(const std::string& text, std::vector<std::string>* dropped = nullptr) {
  TranslationTable t;
  t.Load(text, dropped);
  return t;
}

std::string Shown(TranslationTable& t, const char* text) { return t.Translate(text); }

}  // namespace

TEST(Translations, FormatCheck) {
  struct Row {
    const char* source;
    const char* translation;
    bool compatible;
  };
  const Row rows[] = {
      {"Rated: %s", "Note : %s", true},
      {"Rated: %s", "Note : %d", false},
      {"Rated: %s", "%s %s", false},
      {"100%% sure", "sûr à 100%%", true},
      {"%d of %d", "%d sur %d", true},
      {"%d of %d", "%2d sur %d", false},   // a width makes another conversion
      {"%d items", "%i objets", false},    // d and i differ
      {"%d items", "% d objets", false},   // a blank is a flag, not the end of the conversion
      {"Name", "Nom %n", false},
      {"%d", "%n", false},
      {"%s", "%1$s", false},               // positional arguments
      {"%s", "%*1$s", false},
      {"Name", "% s", false},
      {"Name", "%o", false},
      {"Name", "%a", false},
      {"Name", "%S", false},
      {"Value %I64d", "Valeur %I64d", true},
      {"Value %lld", "Valeur %I64d", false},
      {"Up to 100%!", "Jusqu'à 100%!", true},  // an odd run may be kept, never added
      {"Up to 100%", "Jusqu'à 100% !", false},
      {"Half %", "Moitié %", true},           // a last '%' may be kept, never added
      {"Rated: %s", "Note : %s %", false},
      {"%-12s|", "%-12s|", true},
      {"%.*s", "%.*s", true},
      {"%.*s", "%.3s", false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(FormatsCompatible(r.source, r.translation), r.compatible) << r.source << " / " << r.translation;
  }
}

TEST(Translations, FileFormat) {
  std::vector<std::string> dropped;
  TranslationTable t = Loaded(
      "# a comment\n"
      "\xEF\xBB\xBFGame folder = Dossier du jeu\r\n"
      "  Left = side = Gauche   \n"                   // split at the last " = "
      "Two\\nlines = Deux\\nlignes\n"
      "A\\tB = A\\tB traduit\n"                        // only \n is an escape
      "no separator here\n"
      " = empty source\n"
      "Empty translation = \n"
      "Rated: %s = Note : %d\n"
      "Rated: %s = Note : %s\n"
      "Later = Avant\n"
      "Later = Après\n"
      "\t\xEF\xBB\xBFNot first = Pas premier\n"       // the mark counts only at the line's start
      "\xEF\xBB\xBFMiddle = Milieu",
      &dropped);
  EXPECT_EQ(Shown(t, "Game folder"), "Dossier du jeu");
  EXPECT_EQ(Shown(t, "Left = side"), "Gauche");
  EXPECT_EQ(Shown(t, "Two\nlines"), "Deux\nlignes");
  EXPECT_EQ(Shown(t, "A\\tB"), "A\\tB traduit");
  EXPECT_EQ(Shown(t, "Rated: %s"), "Note : %s");
  EXPECT_EQ(Shown(t, "Later"), "Après");
  EXPECT_EQ(Shown(t, "Middle"), "Milieu");
  EXPECT_EQ(Shown(t, "Empty translation"), "Empty translation");
  EXPECT_EQ(dropped, std::vector<std::string>{"9: Rated: %s"});
  // The mark after a tab stays part of the source text.
  EXPECT_EQ(Shown(t, "Not first"), "Not first");
  EXPECT_EQ(Shown(t, "\xEF\xBB\xBFNot first"), "Pas premier");
  EXPECT_EQ(t.size(), 8u);
}

TEST(Translations, CommentsOnlyOrEmptyLeaveTranslationOff) {
  for (const char* text : {"", "# only a comment\n\n", "no entries\n"}) {
    TranslationTable t = Loaded(text);
    EXPECT_TRUE(t.empty());
    const char* s = "Game folder";
    EXPECT_EQ(t.Translate(s), s);  // the very pointer
    const char* b = s;
    const char* e = nullptr;
    t.TranslateRange(&b, &e);
    EXPECT_EQ(b, s);
    EXPECT_EQ(t.TranslateFormat("%d"), std::string("%d"));
  }
}

TEST(Translations, WholeTrimmedAndPhraseLookups) {
  TranslationTable t = Loaded(
      "Game folder = Dossier du jeu\n"
      "Game folder and saves = Dossier et sauvegardes\n"
      "Save = Enregistrer\n"
      "Open = Ouvrir\n"
      "Yes = Oui\n");
  struct Row {
    const char* text;
    const char* shown;
  };
  const Row rows[] = {
      {"Game folder", "Dossier du jeu"},
      {"  Game folder ", "  Dossier du jeu "},              // outer blanks kept around the translation
      {"Game folder\n", "Dossier du jeu\n"},                // another text: phrase-replaced
      {"Open the Game folder now", "Ouvrir the Dossier du jeu now"},
      {"Game folders", "Game folders"},                     // followed by a letter
      {"Game folder2", "Game folder2"},                     // followed by a digit
      {"Game folder, then Save", "Dossier du jeu, then Enregistrer"},
      {"Yes, OK then", "Yes, OK then"},                    // texts of 3 bytes or less only whole
      {"Game folder and saves here", "Dossier et sauvegardes here"},  // the longer phrase wins
      {"C:\\Game folder", "C:\\Game folder"},              // paths are never changed
      {"see http://x/Game folder", "see http://x/Game folder"},
      {"MyGame folder", "MyGame folder"},                  // starts inside a word
      {"   ", "   "},
      // A replacement after a '%' would make printf read an argument the text never had: the
      // text is then left as it is (here %S and % G would become %E and % D).
      {"100%Save now", "100%Save now"},
      {"50% Game folder", "50% Game folder"},
      {"100%% Open", "100%% Ouvrir"},                     // "%%" is no conversion
  };
  for (const Row& r : rows) EXPECT_EQ(Shown(t, r.text), r.shown) << r.text;
  EXPECT_EQ(Shown(t, "Yes"), "Oui");
}

TEST(Translations, HookRangesAndHandedOutTexts) {
  TranslationTable t = Loaded("Game folder = Dossier du jeu\nDossier = Folder again\nOK = D'accord\n");
  const char* s = "Game folder";
  const char* b = s;
  const char* e = nullptr;
  t.TranslateRange(&b, &e);
  ASSERT_EQ(std::string(b, e), "Dossier du jeu");
  // A translation drawn again is not looked up a second time.
  const char* b2 = b;
  const char* e2 = e;
  t.TranslateRange(&b2, &e2);
  EXPECT_EQ(b2, b);
  // The same text twice gives the same pointer.
  EXPECT_EQ(t.Translate("Game folder"), t.Translate("Game folder"));
  // One byte and more than 4,000 bytes pass the hook unchanged; Translate still translates.
  TranslationTable one = Loaded("A = B\n");
  const char* a = "A";
  const char* ab = a;
  const char* ae = a + 1;
  one.TranslateRange(&ab, &ae);
  EXPECT_EQ(ab, a);
  EXPECT_EQ(Shown(one, "A"), "B");
  std::string longText(4001, 'x');
  const char* lb = longText.c_str();
  const char* le = nullptr;
  t.TranslateRange(&lb, &le);
  EXPECT_EQ(lb, longText.c_str());
  // The format hook: only whole formats with '%'.
  TranslationTable f = Loaded("Rated: %s = Note : %s\nName = Nom\n");
  EXPECT_EQ(std::string(f.TranslateFormat("Rated: %s")), "Note : %s");
  EXPECT_EQ(std::string(f.TranslateFormat("Name")), "Name");
  EXPECT_EQ(f.TranslateFormat(nullptr), nullptr);
}

TEST(Translations, TrimAfterTwentyThousandTexts) {
  TranslationTable t = Loaded("Game folder = Dossier du jeu\n");
  const char* kept = t.Translate("Game folder");
  for (int i = 0; i <= 20000; ++i) t.Translate(("Game folder " + std::to_string(i)).c_str());
  EXPECT_GT(t.cachedCount(), kTranslationCacheLimit);
  t.Trim();
  EXPECT_EQ(t.cachedCount(), 0u);
  EXPECT_EQ(t.composedCount(), 0u);
  EXPECT_EQ(t.Translate("Game folder"), kept);  // table entries are unaffected
  EXPECT_EQ(Shown(t, "Game folder 7"), "Dossier du jeu 7");
}

TEST(Translations, BadFiles) {
  // 100,000 lines, bytes that are no UTF-8 and a line far longer than any text: loaded, nothing breaks.
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "Text " + std::to_string(i) + " = \xFF\xFE\x80 " + std::to_string(i) + "\n";
  text += std::string(1 << 20, 'x') + " = y\n";
  TranslationTable t = Loaded(text);
  EXPECT_EQ(t.size(), 100001u);
  EXPECT_EQ(Shown(t, "Text 99999"), "\xFF\xFE\x80 99999");
}

TEST(Translations, ShippedFilesLoadWhole) {
  // Every entry of every shipped lang file is kept by the launcher's own reader: none is refused
  // for its printf conversions, none is lost to the file's form.
  const char* folder = std::getenv("LAUNCHER_LANG_DIR");
  ASSERT_NE(folder, nullptr) << "LAUNCHER_LANG_DIR names the source's lang folder";
  const char* codes[] = {"es", "fr", "de", "it", "pt-BR", "pl", "ru", "ja", "zh-Hans", "ko"};
  for (const char* code : codes) {
    std::ifstream in(std::string(folder) + "/" + code + ".txt", std::ios::binary);
    ASSERT_TRUE(in) << code;
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    size_t entries = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty() && line[0] != '#' && line.find(" = ") != std::string::npos) ++entries;
    std::vector<std::string> dropped;
    TranslationTable t = Loaded(text, &dropped);
    EXPECT_TRUE(dropped.empty()) << code << ": " << (dropped.empty() ? "" : dropped.front());
    EXPECT_EQ(t.size(), entries) << code;
    EXPECT_GT(entries, 300u) << code;
  }
  // A text joined in the code from pieces is translated piece by piece.
  std::ifstream in(std::string(folder) + "/de.txt", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  TranslationTable de = Loaded(bytes.str());
  EXPECT_EQ(Shown(de, "Saldris  |  port not found"), "Saldris  |  Port nicht gefunden");
  EXPECT_EQ(Shown(de, "Defeat 60 enemies at the Greyreach"), "Besiege 60 Feinde in der Graumark");
}

TEST(Translations, MessagesWithPaths) {
  TranslationTable t = Loaded(
      "There is no quennet.exe in = Keine quennet.exe in\n"
      ", so Quennet Fix was not set up there. = , daher wurde Quennet Fix dort nicht eingerichtet.\n"
      "Could not save = Speichern fehlgeschlagen:\n"
      "Settings saved = Einstellungen gespeichert\n");
  struct Row {
    const char* text;
    const char* shown;
  };
  const Row rows[] = {
      // The words around a path are translated, the path (even one with blanks) is kept.
      {"There is no quennet.exe in C:\\Games\\Quennet, so Quennet Fix was not set up there.",
       "Keine quennet.exe in C:\\Games\\Quennet, daher wurde Quennet Fix dort nicht eingerichtet."},
      {"Could not save D:\\My Games\\settings.toml", "Speichern fehlgeschlagen: D:\\My Games\\settings.toml"},
      {"Could not save Z:/tmp/x", "Speichern fehlgeschlagen: Z:/tmp/x"},
      // Without a path the whole text is looked up; an unknown text stays as it is.
      {"Settings saved", "Einstellungen gespeichert"},
      {"Nothing known C:\\x here", "Nothing known C:\\x here"},
      {"", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(t.TranslateAroundPaths(r.text), r.shown) << r.text;
  TranslationTable off;
  EXPECT_EQ(off.TranslateAroundPaths("Could not save C:\\x"), "Could not save C:\\x");
}
