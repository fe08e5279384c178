// Quennet's deeds: the enemies the players fell count towards the shared kill deeds.
#include "app/ach/ach.h"
#include "quennet/quennet.h"

namespace quennet {

void EnemyDefeated() { ach::Defeated(); }

}  // namespace quennet
