#include "shell/frame_change.h"

#include <cstring>
#include <utility>

#include "imgui.h"

namespace {

template <typename T>
void Append(std::vector<unsigned char>& out, const T& value) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
  out.insert(out.end(), bytes, bytes + sizeof(T));
}

void AppendBytes(std::vector<unsigned char>& out, const void* data, size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  out.insert(out.end(), bytes, bytes + size);
}

}  // namespace

bool FrameChange::Differs(const ImDrawData& frame, uint64_t texturesMade) {
  bool pending = false;
  if (frame.Textures) {
    for (const ImTextureData* t : *frame.Textures) pending = pending || t->Status != ImTextureStatus_OK;
  }
  next_.clear();
  Append(next_, texturesMade);
  Append(next_, frame.DisplayPos);
  Append(next_, frame.DisplaySize);
  Append(next_, frame.FramebufferScale);
  for (const ImDrawList* list : frame.CmdLists) {
    Append(next_, list->VtxBuffer.Size);
    AppendBytes(next_, list->VtxBuffer.Data, static_cast<size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
    Append(next_, list->IdxBuffer.Size);
    AppendBytes(next_, list->IdxBuffer.Data, static_cast<size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
    for (const ImDrawCmd& c : list->CmdBuffer) {
      Append(next_, c.ClipRect);
      Append(next_, c.TexRef._TexData);
      Append(next_, c.TexRef._TexID);
      Append(next_, c.VtxOffset);
      Append(next_, c.IdxOffset);
      Append(next_, c.ElemCount);
      Append(next_, c.UserCallback);
      Append(next_, c.UserCallbackData);
    }
  }
  bool differs = first_ || pending || next_.size() != last_.size() ||
                 std::memcmp(next_.data(), last_.data(), next_.size()) != 0;
  first_ = false;
  std::swap(last_, next_);
  return differs;
}
