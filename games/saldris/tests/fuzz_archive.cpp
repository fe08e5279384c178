// World archives of any shape: the companions' pieces are looked up without reading past the
// archive, and every piece found lies inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "saldris/saldris_orrick.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> archive(data, data + size);
  saldris::orrick::Piece pieces[2][3];
  const bool all = saldris::orrick::FindPieces(archive, pieces);
  for (auto& companion : pieces)
    for (auto& piece : companion) {
      if (piece.bytes.empty() && !all) continue;
      if (uint64_t(piece.offset) + piece.bytes.size() > size) std::abort();
    }
  return 0;
}
