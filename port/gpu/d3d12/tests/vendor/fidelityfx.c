/* The tests' amd_fidelityfx_loader_dx12.dll: the FidelityFX API's five entry points as the
 * renderer calls them, recorded; results chosen by UPSCALE_FAIL (stand_in.h): create.upscale,
 * create.fg, create.swapchain, dispatch.upscale, dispatch.prepare, configure.fg, query.phases.
 * The frame-generation swap chain is a real one made on the factory and queue it is given. */
#define COBJMACROS
#include <d3d12.h>
#include <dxgi1_6.h>

#include "../../vendor_api.h"
#include "stand_in.h"

/* The exports tell their descriptors apart by the type word in the header, cast to the matching
   structure and write what they were given as text. ffxCreateContext hands out the address of one
   of three static words, and later calls turn that address back into a name for their own lines
   through KindOf. Contexts therefore hold no data, and two of the same kind share one address. A
   descriptor type that is not handled is recorded as a hex number and answered with 1. */
BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID unused) {
  (void)unused;
  if (reason == DLL_PROCESS_ATTACH) RecordLoad(self, "amd_fidelityfx_loader_dx12.dll");
  return TRUE;
}

/* A context is the address of one of these words: what it was made for. */
static int g_upscale = 1, g_fg = 2, g_swap = 3;
/* Compares the stored address and never reads what it points to, so a stale or foreign handle
   shows up as "unknown" in the record instead of causing a bad read. A null pointer or an empty
   handle gives "none". */
static const char* KindOf(FfxContext* c) {
  if (!c || !*c) return "none";
  return *c == &g_upscale ? "upscale" : *c == &g_fg ? "fg" : *c == &g_swap ? "swapchain" : "unknown";
}

__declspec(dllexport) int32_t ffxCreateContext(FfxContext* context, FfxHeader* desc, const void* allocation) {
  (void)allocation;
  /* Only the first chained header is looked at, and it counts as "dx12" only with the right type
     and a device that is not null. */
  const FfxHeader* next = desc->next;
  const char* backend = next && next->type == kFfxCreateBackendDx12 && ((const FfxCreateBackendDx12*)next)->device
                            ? "dx12"
                            : "none";
  if (desc->type == kFfxCreateUpscale) {
    const FfxCreateUpscale* u = (const FfxCreateUpscale*)desc;
    Record("create upscale flags=%X render=%ux%u output=%ux%u backend=%s message=%d", u->flags, u->max_render.width,
           u->max_render.height, u->max_upscale.width, u->max_upscale.height, backend, u->message != NULL);
    /* The callback runs before the result is chosen, so the renderer gets its message even when
       the creation is then made to fail. */
    if (u->message) u->message(kFfxMessageWarning, L"stand-in made");
    int e = Fail("create.upscale");
    /* On failure the caller's handle keeps the value it had. */
    if (e == 0) *context = &g_upscale;
    return e;
  }
  if (desc->type == kFfxCreateFrameGeneration) {
    const FfxCreateFrameGeneration* g = (const FfxCreateFrameGeneration*)desc;
    Record("create fg flags=%X display=%ux%u render=%ux%u format=%u backend=%s", g->flags, g->display.width,
           g->display.height, g->max_render.width, g->max_render.height, g->format, backend);
    int e = Fail("create.fg");
    if (e == 0) *context = &g_fg;
    return e;
  }
  if (desc->type == kFfxCreateSwapChainForHwnd) {
    const FfxCreateSwapChainForHwnd* s = (const FfxCreateSwapChainForHwnd*)desc;
    Record("create swapchain window=%d factory=%d queue=%d", s->window != NULL, s->factory != NULL, s->queue != NULL);
    int e = Fail("create.swapchain");
    /* A result asked for by the test ends the call before any DXGI object is made; the results 1,
       2 and 3 below come from the real calls and tell which step failed. */
    if (e != 0) return e;
    IDXGIFactory2* f2 = NULL;
    IDXGISwapChain1* c1 = NULL;
    if (FAILED(IDXGIFactory_QueryInterface((IDXGIFactory*)s->factory, &IID_IDXGIFactory2, (void**)&f2))) return 1;
    HRESULT hr = IDXGIFactory2_CreateSwapChainForHwnd(f2, (IUnknown*)s->queue, (HWND)s->window,
                                                      (const DXGI_SWAP_CHAIN_DESC1*)s->desc, NULL, NULL, &c1);
    /* Released before the result is tested, so success and failure both give back the reference
       that QueryInterface took. */
    IDXGIFactory2_Release(f2);
    if (FAILED(hr)) return 2;
    /* The query adds the reference that the caller will own through s->chain. Releasing c1 then
       leaves that one alone, or destroys the swap chain when the query failed. */
    hr = IDXGISwapChain1_QueryInterface(c1, &IID_IDXGISwapChain4, (void**)s->chain);
    IDXGISwapChain1_Release(c1);
    if (FAILED(hr)) return 3;
    *context = &g_swap;
    return 0;
  }
  Record("create %llX", (unsigned long long)desc->type);
  return 1;
}

__declspec(dllexport) int32_t ffxDestroyContext(FfxContext* context, const void* allocation) {
  (void)allocation;
  /* The handle is not cleared, and the swap chain is untouched because its reference belongs to
     the caller. */
  Record("destroy %s", KindOf(context));
  return 0;
}

__declspec(dllexport) int32_t ffxConfigure(FfxContext* context, const FfxHeader* desc) {
  if (desc->type == kFfxConfigureFrameGeneration) {
    const FfxConfigureFrameGeneration* c = (const FfxConfigureFrameGeneration*)desc;
    Record("configure %s enabled=%d flags=%X frame=%llu rect=%d,%d,%d,%d callback=%d", KindOf(context), c->enabled,
           c->flags, (unsigned long long)c->frame, c->rect.left, c->rect.top, c->rect.width, c->rect.height,
           c->dispatch != NULL);
    return Fail("configure.fg");
  }
  Record("configure %llX", (unsigned long long)desc->type);
  return 1;
}

__declspec(dllexport) int32_t ffxQuery(FfxContext* context, FfxHeader* desc) {
  if (desc->type == kFfxQueryVersions) {
    FfxQueryVersions* q = (FfxQueryVersions*)desc;
    Record("query versions %s", q->ids ? "names" : "count");
    /* Asked without ids, the call answers how many versions there are; asked with ids, it fills
       the first name only, so the caller needs room for one entry. Both are written before the
       result is chosen. */
    if (!q->ids) *q->count = 1;
    else q->names[0] = "3.1.4 stand-in";
    return Fail("query.versions");
  }
  if (desc->type == kFfxQueryProviderVersion) {
    FfxQueryProviderVersion* q = (FfxQueryProviderVersion*)desc;
    Record("query provider %s", KindOf(context));
    int e = Fail("query.provider");
    /* The name is set only on success, unlike the version list above. */
    if (e == 0) q->name = "3.1.4";
    return e;
  }
  if (desc->type == kFfxQueryJitterPhases) {
    FfxQueryJitterPhases* q = (FfxQueryJitterPhases*)desc;
    /* This query leaves no line in the record. The phase count is 0 when the call is made to fail
       and 11 otherwise. */
    int e = Fail("query.phases");
    *q->phases = e ? 0 : 11;
    return e;
  }
  Record("query %llX", (unsigned long long)desc->type);
  return 1;
}

__declspec(dllexport) int32_t ffxDispatch(FfxContext* context, const FfxHeader* desc) {
  if (desc->type == kFfxDispatchUpscale) {
    const FfxDispatchUpscale* d = (const FfxDispatchUpscale*)desc;
    /* Pointers are written as 0 or 1, since addresses would differ from run to run and the lines
       could not be compared. The motion scale is rounded to whole numbers. */
    Record("dispatch upscale on=%s render=%ux%u output=%ux%u reset=%d reactive=%d flags=%u list=%d color=%ux%u "
           "motion_scale=%.0f,%.0f",
           KindOf(context), d->render.width, d->render.height, d->upscale.width, d->upscale.height, d->reset,
           d->reactive.resource != NULL, d->flags, d->list != NULL, d->color.desc.width, d->color.desc.height,
           d->motion_scale.x, d->motion_scale.y);
    return Fail("dispatch.upscale");
  }
  if (desc->type == kFfxDispatchFrameGenerationPrepare) {
    const FfxDispatchFgPrepare* p = (const FfxDispatchFgPrepare*)desc;
    Record("dispatch prepare on=%s frame=%llu render=%ux%u reset=%d", KindOf(context), (unsigned long long)p->frame,
           p->render.width, p->render.height, p->reset);
    return Fail("dispatch.prepare");
  }
  if (desc->type == kFfxDispatchWaitForPresents) {
    /* Waiting does not go through Fail, so UPSCALE_FAIL has no effect on it. */
    Record("dispatch wait on=%s", KindOf(context));
    return 0;
  }
  Record("dispatch %llX", (unsigned long long)desc->type);
  return 1;
}
