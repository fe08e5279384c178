// One subtitle line from the texts of a batch.
#include "common/subtitle_batch.h"

#include <algorithm>

namespace games::subtitles {

std::string JoinBatch(const std::vector<std::string>& texts) {
  std::string line;
  std::vector<const std::string*> taken;
  taken.reserve(texts.size());
  for (const std::string& t : texts) {
    if (std::any_of(taken.begin(), taken.end(), [&](const std::string* p) { return *p == t; })) continue;
    if (!taken.empty()) line += kSeparator;
    line += t;
    taken.push_back(&t);
  }
  return line;
}

}  // namespace games::subtitles
