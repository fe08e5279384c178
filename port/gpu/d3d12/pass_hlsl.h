#pragma once
// The shader texts of the renderer's own full-screen passes. Each has a vertex entry "vs" that
// draws one triangle covering the target from the vertex index alone (no vertex buffer), and a
// pixel entry "psmain".

namespace gpu {

// Returns the colour `col` of cbuffer B (b1): the masked clears.
extern const char kClearHlsl[];
// The texel of t0 at the pixel (level 0): a target's texture carried into its multisampled twin.
extern const char kMsUpHlsl[];
// The same for depth, written to SV_Depth.
extern const char kMsUpDepthHlsl[];
// Sample 0 of a multisampled depth texture written to SV_Depth: the depth resolve.
extern const char kMsDepthResolveHlsl[];
// The depth texture of t0 sampled (s1) over the target and written to SV_Depth: one depth
// target copied into another, stretched when their sizes differ.
extern const char kDepthHlsl[];
// The motion view: the whole motion texture of t0 squeezed into the right half of the target, its
// vectors as colours; the left half is left as it is.
extern const char kMotionShowHlsl[];
// The picture blit: box-filtered scaling, sharpening, colour multiplier, gamma LUT, colour look,
// HDR output (cbuffer B, b1; t0 picture, t1 LUT; s0 linear clamp, s1 point clamp).
extern const char kBlitHlsl[];

}  // namespace gpu
