// The main menu's Co-op, Versus and Players entries: their binding to the game's elements, their
// texts, their places in the menu, and the menu actions they take. Plain C++: the game's elements
// and functions come through MenuGame, tested on Linux against a menu tree of the test's own.
#pragma once

#include <cstdint>
#include <string>

#include "versus_rules.h"

constexpr int kMenuMainScreen = 17;
constexpr int kMenuTypeEntry = 10, kMenuTypeGroup = 20, kMenuTypeText = 130;
constexpr int kMenuActionRight = 4, kMenuActionLeft = 5, kMenuActionConfirm = 7;
constexpr int kMenuMaxLabels = 4, kMenuMaxHidden = 32, kMenuListSlots = 64;

// [Coop] Players as the menu takes it: 2..4.
int MenuClampPlayers(int players);
// The Co-op entry's count after right (+1) or left (-1): above 4 gives 2, below 2 gives 4.
int MenuStepPlayers(int players, int step);

// The game's menu elements and what the menu asks of the rest of the mod. Elements are
// addresses; 0 is none. Reads of elements that can't be read give 0 or false.
struct MenuGame {
  virtual ~MenuGame() = default;
  virtual int Screen() = 0;
  virtual bool CoopEnabled() = 0;
  virtual uintptr_t Find(const char* name) = 0;
  // The element's name, "?" when it has none that can be read.
  virtual std::string Name(uintptr_t element) = 0;
  // The children list (slots 1..max) into out: the list's slot count, 0 without a usable list.
  virtual int Children(uintptr_t element, uintptr_t* out, int max) = 0;
  virtual void SetChild(uintptr_t element, int index, uintptr_t child) = 0;
  virtual int Type(uintptr_t element) = 0;
  virtual int Visible(uintptr_t element) = 0;
  virtual void SetVisible(uintptr_t element, int visible) = 0;
  virtual float Y(uintptr_t element) = 0;
  virtual void SetY(uintptr_t element, float y) = 0;
  virtual uint32_t Field20(uintptr_t element) = 0;
  virtual uintptr_t Text(uintptr_t element) = 0;
  virtual void SetText(uintptr_t element, uintptr_t text) = 0;
  // Up to 64 characters of a text; false when it can't be read.
  virtual bool ReadText(uintptr_t text, std::string* out) = 0;
  virtual uintptr_t Selected() = 0;
  virtual void SetSelected(uintptr_t element) = 0;
  virtual uint8_t Slot() = 0;
  virtual void SetSlot(uint8_t slot) = 0;
  // The current menu page (0x8E2F74, else 0x8E2F68).
  virtual uintptr_t Page() = 0;
  // The game's own action function and its call for a newly bound entry.
  virtual void GameAction(int action) = 0;
  virtual void Refresh(uintptr_t element) = 0;
  virtual bool SetCoopPlayersSetting(int players) = 0;
  virtual void SetGameCount(int players) = 0;

  virtual bool VersusEnabled() = 0;
  virtual int VersusModePlayers() = 0;
  virtual void VersusCycleMode(int step) = 0;
  virtual std::string VersusModeLabel(const std::string& label) = 0;
  virtual void VersusSetMode(bool on) = 0;
  virtual void VersusApplyChoice(const MultiplayerChoice& choice) = 0;
  // The entries' texts: "@" and the text.
  virtual std::string CoopText(int players) = 0;
  virtual std::string PvpText() = 0;
  virtual std::string PlayersMenuText() = 0;
  virtual std::string MultiTitleText() = 0;

  virtual bool PlayersEnabled() = 0;
  virtual bool MultiplayerPageOn() = 0;
  virtual bool AskWhoPlaysOn() = 0;
  virtual bool PagesIsOpen() = 0;
  // True when the pages took the action.
  virtual bool PagesOnMenuInput(int action, bool onPlayersEntry, uint8_t slot) = 0;
  virtual bool AskWhoIsPlaying(int players) = 0;
  virtual bool OpenMultiplayerPage() = 0;
  virtual bool TakeLineupConfirmed() = 0;
  virtual bool GetMultiplayerChoice(MultiplayerChoice* out) = 0;
  virtual void HoldAttractTimer() = 0;
  virtual void Log(const char* line) = 0;
};

enum class MenuWhich { Coop, Versus, Players };

struct MenuEntry {
  const char* name = "";
  uintptr_t element = 0;
  uintptr_t labels[kMenuMaxLabels] = {};
  uintptr_t ownTexts[kMenuMaxLabels] = {};
  int labelCount = 0;
  int players = 0;
  char text[96] = "@";
};

enum class MenuPending { None, Single, Coop, Versus, Multiplayer };

class MainMenu {
 public:
  explicit MainMenu(MenuGame& game) : game_(game) {}

  // The counts at installation: [Coop] Players (any value, clamped) and the versus mode's.
  void Start(int coopPlayers);
  // The upkeep of the entries, once a frame.
  void Frame();
  // The game's action function as the menu hooks it.
  void Action(int action);

  bool Bind(MenuEntry& entry, MenuWhich which);
  void Unbind(MenuEntry& entry);
  void BuildText(MenuEntry& entry, MenuWhich which);
  void MoveElement(uintptr_t element, float dy);
  void LogTree(uintptr_t element, int depth);
  // The look of the pages' texts: the Co-op entry's first label, or its second (which 1).
  uintptr_t CoopLabel(int which);

  int GameCount() const { return gameCount_; }
  const MenuEntry& Entry(MenuWhich which) const { return Of(which); }
  MenuPending Pending() const { return pending_; }
  int HiddenCount() const { return hiddenCount_; }

 private:
  MenuEntry& Of(MenuWhich which) {
    return which == MenuWhich::Coop ? coop_ : which == MenuWhich::Versus ? versus_ : players_;
  }
  const MenuEntry& Of(MenuWhich which) const {
    return which == MenuWhich::Coop ? coop_ : which == MenuWhich::Versus ? versus_ : players_;
  }
  void Logf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void PointLabels(MenuEntry& entry, bool show);
  float Row(uintptr_t element);
  void HidePageEntries();
  void RestoreHidden();
  void PlaceVersus();
  void PlacePlayers();
  void ShowBound(MenuEntry& entry, MenuWhich which);
  void Replay();
  void ConfirmCoop();
  void ConfirmVersus();

  MenuGame& game_;
  MenuEntry coop_, versus_, players_;
  int gameCount_ = 3;
  MenuPending pending_ = MenuPending::None;
  uintptr_t pendingElement_ = 0;
  uint8_t pendingSlot_ = 0;
  struct Hidden {
    uintptr_t element;
    int visible;
  } hidden_[kMenuMaxHidden] = {};
  int hiddenCount_ = 0;
  bool groupLogged_ = false;
  uintptr_t distanceLoggedFor_ = 0;
};
