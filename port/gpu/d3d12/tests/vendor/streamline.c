/* The tests' sl.interposer.dll: NVIDIA Streamline's entry points as the renderer calls them,
 * recorded; results chosen by UPSCALE_FAIL (stand_in.h). */
#include "../../vendor_api.h"
#include "stand_in.h"

/* Every sl function records its arguments as one line and returns what Fail gives for its own
   name, so a test can make a single step of the renderer's start or frame go wrong.
   slDLSSSetOptions is not exported: the renderer gets its address from slGetFeatureFunction and
   then calls DlssSetOptions directly. slGetNewFrameToken gives out the same static word for each
   frame, and the calls that take a token ignore it. Loading and unloading the library are recorded
   as well. */
BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID unused) {
  (void)unused;
  if (reason == DLL_PROCESS_ATTACH) RecordLoad(self, "sl.interposer.dll");
  if (reason == DLL_PROCESS_DETACH) Record("sl.interposer.dll unloaded");
  return TRUE;
}

__declspec(dllexport) int slInit(const SlPreferences* p, uint64_t sdk) {
  /* With a feature count of zero the list is not read and feature0 is written as 99. The
     structure's type word is included so that a test can check the header the renderer filled in. */
  Record("slInit sdk=%016llX flags=%llX engine=%s features=%u feature0=%u plugins=%u log=%d api=%u type=%08X",
         (unsigned long long)sdk, (unsigned long long)p->flags, p->engine_version ? p->engine_version : "",
         p->feature_count, p->feature_count ? p->features[0] : 99u, p->plugin_path_count, p->log != NULL,
         p->render_api, p->base.type.a);
  /* The log callback is called after the line is written and before the result is chosen, so it
     runs even when slInit is made to fail. */
  if (p->log) p->log(kSlLogWarning, "stand-in started\r\n");
  return Fail("slInit");
}
__declspec(dllexport) int slSetD3DDevice(void* device) {
  Record("slSetD3DDevice %d", device != NULL);
  return Fail("slSetD3DDevice");
}
__declspec(dllexport) int slUpgradeInterface(void** object) {
  /* The object is left as it is, so the caller goes on with the interface it passed in. */
  Record("slUpgradeInterface %d", object && *object);
  return Fail("slUpgradeInterface");
}
__declspec(dllexport) int slIsFeatureSupported(uint32_t feature, const SlAdapterInfo* a) {
  Record("slIsFeatureSupported %u luid=%u", feature, a ? a->luid_size : 0u);
  return Fail("slIsFeatureSupported");
}
__declspec(dllexport) int slGetFeatureVersion(uint32_t feature, SlFeatureVersion* v) {
  Record("slGetFeatureVersion %u", feature);
  /* Version 3.7.10 is filled in whatever the result, so v must point to a structure even in a test
     of the failure. */
  v->ngx.major = 3;
  v->ngx.minor = 7;
  v->ngx.build = 10;
  return Fail("slGetFeatureVersion");
}
static int DlssSetOptions(const SlViewport* viewport, const SlDlssOptions* o) {
  Record("slDLSSSetOptions viewport=%u mode=%u output=%ux%u hdr=%u auto_exposure=%u type=%08X/%u", viewport->value,
         o->mode, o->output_width, o->output_height, o->hdr, o->auto_exposure, o->base.type.a,
         (unsigned)o->base.version);
  return Fail("slDLSSSetOptions");
}
/* An unknown name gives a null function but still the result success unless UPSCALE_FAIL says
   otherwise, so the caller has to test the pointer as well as the result. */
__declspec(dllexport) int slGetFeatureFunction(uint32_t feature, const char* name, void** function) {
  Record("slGetFeatureFunction %u %s", feature, name);
  *function = strcmp(name, "slDLSSSetOptions") == 0 ? (void*)DlssSetOptions : NULL;
  return Fail("slGetFeatureFunction");
}
static int g_token = 1;
__declspec(dllexport) int slGetNewFrameToken(void** token, const uint32_t* index) {
  Record("slGetNewFrameToken %u", index ? *index : 0u);
  *token = &g_token;
  return Fail("slGetNewFrameToken");
}
__declspec(dllexport) int slSetConstants(const SlConstants* c, const void* token, const SlViewport* viewport) {
  (void)token;
  Record("slSetConstants viewport=%u reset=%u jitter=%.4f,%.4f aspect=%.4f type=%08X/%u", viewport->value, c->reset,
         c->jitter[0], c->jitter[1], c->aspect, c->base.type.a, (unsigned)c->base.version);
  return Fail("slSetConstants");
}
__declspec(dllexport) int slSetTagForFrame(const void* token, const SlViewport* viewport, const SlResourceTag* tags,
                                           uint32_t count, void* list) {
  (void)token;
  char buffers[64] = "";
  int typed = 1;
  /* Tags after the eighth are counted in the line but neither listed nor checked. Three tags with
     buffers 0, 1 and 2 are written as "0,1,2". */
  for (uint32_t i = 0; i < count && i < 8; ++i) {
    sprintf(buffers + strlen(buffers), "%s%u", i ? "," : "", tags[i].buffer);
    /* One tag with a wrong type word, a wrong resource type or an empty width turns typed to 0 for
       the whole call; later good tags cannot set it back. */
    typed &= tags[i].base.type.a == 0x4c6a5aad && tags[i].resource->base.type.a == 0x3a9d70cf &&
             tags[i].extent.width > 0;
  }
  Record("slSetTagForFrame viewport=%u count=%u buffers=%s list=%d typed=%d", viewport->value, count, buffers,
         list != NULL, typed);
  return Fail("slSetTagForFrame");
}
__declspec(dllexport) int slEvaluateFeature(uint32_t feature, const void* token, const SlBase** inputs,
                                            uint32_t count, void* list) {
  (void)token;
  (void)inputs;
  /* Only the number of inputs is recorded; the array itself is not read. */
  Record("slEvaluateFeature %u inputs=%u list=%d", feature, count, list != NULL);
  return Fail("slEvaluateFeature");
}
__declspec(dllexport) int slFreeResources(uint32_t feature, const SlViewport* viewport) {
  Record("slFreeResources %u viewport=%u", feature, viewport->value);
  return Fail("slFreeResources");
}
