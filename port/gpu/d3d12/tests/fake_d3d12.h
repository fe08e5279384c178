/*
 * Gives tests a base object for a Direct3D 12 device, graphics command list, command allocator and
 * descriptor heap, so that a derived class overrides a few calls and still can be created. Two
 * templates stack the shared methods under the interface passed in: Object holds the reference
 * count and the private data calls, and Child adds GetDevice for what a device makes. Nothing is
 * recorded or passed between the classes, and the reference count is the sole state. Results
 * without a status code come back as zeros, while failing calls leave their output pointers
 * unwritten, except QueryInterface, which nulls its own.
 */
#pragma once
// Do-nothing implementations of the Direct3D 12 device and command list for tests: every
// method returns E_NOTIMPL or nothing; a test overrides what it watches. Made from the method
// lists of the interfaces.
#include "gpu/d3d12/dx.h"

namespace fake {

// IUnknown and ID3D12Object, as every fake has them.
template <class Interface>
class Object : public Interface {
 public:
  // COM interfaces declare no virtual destructor, so a fake made with new must be deleted through
  // a fake class, not through the interface pointer. Being declared here, below the interface, it
  // leaves the interface's own virtual methods in their places.
  virtual ~Object() = default;
  // Refuses any interface id, even IUnknown, and takes no reference. The output is nulled first,
  // as COM asks of a failed query, so out itself must not be null. Code that queries for a newer
  // device or list version sees it as absent.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override { *out = nullptr; return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // Reaching 0 does not delete the object: the test owns it and may keep it on the stack or as a
  // member. It must outlive the pointers the tested code holds. The count is unsigned, so a
  // release at 0 wraps to 4294967295.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  // Starts at 1 for the creator's reference, as COM objects do. It is public so that a test can
  // check the balance: one AddRef gives 2 and the matching Release gives 1 again.
  ULONG refs = 1;
  // E_NOTIMPL is a failure code, so FAILED() is true for it. Neither data_size nor data is
  // written.
  HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, UINT *data_size, void *data) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, UINT data_size, const void *data) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID guid, const IUnknown *data) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetName(const WCHAR *name) override { return E_NOTIMPL; }
};

// ID3D12DeviceChild.
template <class Interface>
class Child : public Object<Interface> {
 public:
  // The device pointer is left as the caller had it, unlike in QueryInterface, so the result has
  // to be checked before the pointer is used.
  HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, void **device) override { return E_NOTIMPL; }
};

// A command list that drops what is recorded into it. It keeps no open or closed state and does
// not check the order of calls, so a test that cares about either has to track it in its
// overrides.
class ListBase : public Child<ID3D12GraphicsCommandList> {
 public:
  // The empty braces give the enum value 0, which is D3D12_COMMAND_LIST_TYPE_DIRECT. A test for a
  // copy or compute list overrides this.
  D3D12_COMMAND_LIST_TYPE STDMETHODCALLTYPE GetType() override { return {}; }
  // Reports failure, so tested code that checks the result of closing or resetting a list needs
  // overrides that return S_OK.
  HRESULT STDMETHODCALLTYPE Close() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reset(ID3D12CommandAllocator *allocator, ID3D12PipelineState *initial_state) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ClearState(ID3D12PipelineState *pipeline_state) override { return E_NOTIMPL; }
  // An override that counts draws has to cover DrawIndexedInstanced and ExecuteIndirect too, since
  // none of these methods forwards to another.
  void STDMETHODCALLTYPE DrawInstanced(UINT vertex_count_per_instance, UINT instance_count, UINT start_vertex_location, UINT start_instance_location) override {  }
  void STDMETHODCALLTYPE DrawIndexedInstanced(UINT index_count_per_instance, UINT instance_count, UINT start_vertex_location, INT base_vertex_location, UINT start_instance_location) override {  }
  void STDMETHODCALLTYPE Dispatch(UINT x, UINT u, UINT z) override {  }
  // No bytes move in the copy methods, so the destination keeps its contents. A test that reads a
  // result back has to do the copy in its override.
  void STDMETHODCALLTYPE CopyBufferRegion(ID3D12Resource *dst_buffer, UINT64 dst_offset, ID3D12Resource *src_buffer, UINT64 src_offset, UINT64 byte_count) override {  }
  void STDMETHODCALLTYPE CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION *dst, UINT dst_x, UINT dst_y, UINT dst_z, const D3D12_TEXTURE_COPY_LOCATION *src, const D3D12_BOX *src_box) override {  }
  void STDMETHODCALLTYPE CopyResource(ID3D12Resource *dst_resource, ID3D12Resource *src_resource) override {  }
  void STDMETHODCALLTYPE CopyTiles(ID3D12Resource *tiled_resource, const D3D12_TILED_RESOURCE_COORDINATE *tile_region_start_coordinate, const D3D12_TILE_REGION_SIZE *tile_region_size, ID3D12Resource *buffer, UINT64 buffer_offset, D3D12_TILE_COPY_FLAGS flags) override {  }
  void STDMETHODCALLTYPE ResolveSubresource(ID3D12Resource *dst_resource, UINT dst_sub_resource, ID3D12Resource *src_resource, UINT src_sub_resource, DXGI_FORMAT format) override {  }
  void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D12_PRIMITIVE_TOPOLOGY primitive_topology) override {  }
  void STDMETHODCALLTYPE RSSetViewports(UINT viewport_count, const D3D12_VIEWPORT *viewports) override {  }
  void STDMETHODCALLTYPE RSSetScissorRects(UINT rect_count, const D3D12_RECT *rects) override {  }
  void STDMETHODCALLTYPE OMSetBlendFactor(const FLOAT blend_factor[4]) override {  }
  void STDMETHODCALLTYPE OMSetStencilRef(UINT stencil_ref) override {  }
  void STDMETHODCALLTYPE SetPipelineState(ID3D12PipelineState *pipeline_state) override {  }
  // Resource states are not tracked. An override that checks transitions should copy the barriers
  // during the call, because the array belongs to the caller and is often a local.
  void STDMETHODCALLTYPE ResourceBarrier(UINT barrier_count, const D3D12_RESOURCE_BARRIER *barriers) override {  }
  // The bundle's commands are not replayed into this list, so overrides here do not see them.
  void STDMETHODCALLTYPE ExecuteBundle(ID3D12GraphicsCommandList *command_list) override {  }
  void STDMETHODCALLTYPE SetDescriptorHeaps(UINT heap_count, ID3D12DescriptorHeap *const *heaps) override {  }
  void STDMETHODCALLTYPE SetComputeRootSignature(ID3D12RootSignature *root_signature) override {  }
  void STDMETHODCALLTYPE SetGraphicsRootSignature(ID3D12RootSignature *root_signature) override {  }
  void STDMETHODCALLTYPE SetComputeRootDescriptorTable(UINT root_parameter_index, D3D12_GPU_DESCRIPTOR_HANDLE base_descriptor) override {  }
  void STDMETHODCALLTYPE SetGraphicsRootDescriptorTable(UINT root_parameter_index, D3D12_GPU_DESCRIPTOR_HANDLE base_descriptor) override {  }
  void STDMETHODCALLTYPE SetComputeRoot32BitConstant(UINT root_parameter_index, UINT data, UINT dst_offset) override {  }
  void STDMETHODCALLTYPE SetGraphicsRoot32BitConstant(UINT root_parameter_index, UINT data, UINT dst_offset) override {  }
  // data is good for the length of the call, so a recording override copies constant_count * 4
  // bytes: 3 constants are 12 bytes. dst_offset counts 32-bit values, not bytes.
  void STDMETHODCALLTYPE SetComputeRoot32BitConstants(UINT root_parameter_index, UINT constant_count, const void *data, UINT dst_offset) override {  }
  void STDMETHODCALLTYPE SetGraphicsRoot32BitConstants(UINT root_parameter_index, UINT constant_count, const void *data, UINT dst_offset) override {  }
  void STDMETHODCALLTYPE SetComputeRootConstantBufferView(UINT root_parameter_index, D3D12_GPU_VIRTUAL_ADDRESS address) override {  }
  void STDMETHODCALLTYPE SetGraphicsRootConstantBufferView(UINT root_parameter_index, D3D12_GPU_VIRTUAL_ADDRESS address) override {  }
  void STDMETHODCALLTYPE SetComputeRootShaderResourceView(UINT root_parameter_index, D3D12_GPU_VIRTUAL_ADDRESS address) override {  }
  void STDMETHODCALLTYPE SetGraphicsRootShaderResourceView(UINT root_parameter_index, D3D12_GPU_VIRTUAL_ADDRESS address) override {  }
  void STDMETHODCALLTYPE SetComputeRootUnorderedAccessView(UINT root_parameter_index, D3D12_GPU_VIRTUAL_ADDRESS address) override {  }
  void STDMETHODCALLTYPE SetGraphicsRootUnorderedAccessView(UINT root_parameter_index, D3D12_GPU_VIRTUAL_ADDRESS address) override {  }
  void STDMETHODCALLTYPE IASetIndexBuffer(const D3D12_INDEX_BUFFER_VIEW *view) override {  }
  void STDMETHODCALLTYPE IASetVertexBuffers(UINT start_slot, UINT view_count, const D3D12_VERTEX_BUFFER_VIEW *views) override {  }
  void STDMETHODCALLTYPE SOSetTargets(UINT start_slot, UINT view_count, const D3D12_STREAM_OUTPUT_BUFFER_VIEW *views) override {  }
  // When single_descriptor_handle is true, the pointer names one handle, the start of a contiguous
  // range. An override given a count of 3 may then read one handle, not three, and steps to the
  // others by the descriptor increment size.
  void STDMETHODCALLTYPE OMSetRenderTargets(UINT render_target_descriptor_count, const D3D12_CPU_DESCRIPTOR_HANDLE *render_target_descriptors, WINBOOL single_descriptor_handle, const D3D12_CPU_DESCRIPTOR_HANDLE *depth_stencil_descriptor) override {  }
  void STDMETHODCALLTYPE ClearDepthStencilView(D3D12_CPU_DESCRIPTOR_HANDLE dsv, D3D12_CLEAR_FLAGS flags, FLOAT depth, UINT8 stencil, UINT rect_count, const D3D12_RECT *rects) override {  }
  void STDMETHODCALLTYPE ClearRenderTargetView(D3D12_CPU_DESCRIPTOR_HANDLE rtv, const FLOAT color[4], UINT rect_count, const D3D12_RECT *rects) override {  }
  void STDMETHODCALLTYPE ClearUnorderedAccessViewUint(D3D12_GPU_DESCRIPTOR_HANDLE gpu_handle, D3D12_CPU_DESCRIPTOR_HANDLE cpu_handle, ID3D12Resource *resource, const UINT values[4], UINT rect_count, const D3D12_RECT *rects) override {  }
  void STDMETHODCALLTYPE ClearUnorderedAccessViewFloat(D3D12_GPU_DESCRIPTOR_HANDLE gpu_handle, D3D12_CPU_DESCRIPTOR_HANDLE cpu_handle, ID3D12Resource *resource, const float values[4], UINT rect_count, const D3D12_RECT *rects) override {  }
  void STDMETHODCALLTYPE DiscardResource(ID3D12Resource *resource, const D3D12_DISCARD_REGION *region) override {  }
  void STDMETHODCALLTYPE BeginQuery(ID3D12QueryHeap *heap, D3D12_QUERY_TYPE type, UINT index) override {  }
  void STDMETHODCALLTYPE EndQuery(ID3D12QueryHeap *heap, D3D12_QUERY_TYPE type, UINT index) override {  }
  // dst_buffer is not written, so a query read back shows whatever the buffer held before.
  void STDMETHODCALLTYPE ResolveQueryData(ID3D12QueryHeap *heap, D3D12_QUERY_TYPE type, UINT start_index, UINT query_count, ID3D12Resource *dst_buffer, UINT64 aligned_dst_buffer_offset) override {  }
  void STDMETHODCALLTYPE SetPredication(ID3D12Resource *buffer, UINT64 aligned_buffer_offset, D3D12_PREDICATION_OP operation) override {  }
  void STDMETHODCALLTYPE SetMarker(UINT metadata, const void *data, UINT size) override {  }
  void STDMETHODCALLTYPE BeginEvent(UINT metadata, const void *data, UINT size) override {  }
  void STDMETHODCALLTYPE EndEvent() override {  }
  void STDMETHODCALLTYPE ExecuteIndirect(ID3D12CommandSignature *command_signature, UINT max_command_count, ID3D12Resource *arg_buffer, UINT64 arg_buffer_offset, ID3D12Resource *count_buffer, UINT64 count_buffer_offset) override {  }
};

// Built on Object and not on Child, since a device is not a device child and has no GetDevice to
// override. Objects for the tested code come from a test's overrides of the Create methods, which
// can hand out the other fakes of this namespace.
class DeviceBase : public Object<ID3D12Device> {
 public:
  // Gives 0, where a real device reports at least 1, so a loop over the nodes does not run.
  UINT STDMETHODCALLTYPE GetNodeCount() override { return {}; }
  // Like the other failing Create methods, this leaves the output pointer unwritten. An override
  // stores the object there and returns S_OK.
  HRESULT STDMETHODCALLTYPE CreateCommandQueue(const D3D12_COMMAND_QUEUE_DESC *desc, REFIID riid, void **command_queue) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE type, REFIID riid, void **command_allocator) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateGraphicsPipelineState(const D3D12_GRAPHICS_PIPELINE_STATE_DESC *desc, REFIID riid, void **pipeline_state) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateComputePipelineState(const D3D12_COMPUTE_PIPELINE_STATE_DESC *desc, REFIID riid, void **pipeline_state) override { return E_NOTIMPL; }
  // The caller owns the reference it receives. A new fake already has it in its starting count of
  // 1, but a fake handed out a second time needs an AddRef first.
  HRESULT STDMETHODCALLTYPE CreateCommandList(UINT node_mask, D3D12_COMMAND_LIST_TYPE type, ID3D12CommandAllocator *command_allocator, ID3D12PipelineState *initial_pipeline_state, REFIID riid, void **command_list) override { return E_NOTIMPL; }
  // feature_data keeps what the caller put in it, so code that ignores the result reads back its
  // own request as the answer.
  HRESULT STDMETHODCALLTYPE CheckFeatureSupport(D3D12_FEATURE feature, void *feature_data, UINT feature_data_size) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateDescriptorHeap(const D3D12_DESCRIPTOR_HEAP_DESC *desc, REFIID riid, void **descriptor_heap) override { return E_NOTIMPL; }
  // Gives 0, which puts all the slots of a heap at one address: slot 3 is start + 3 * 0 = start.
  // With an override returning 32 it is start + 96, so tests that tell descriptors apart need one.
  UINT STDMETHODCALLTYPE GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE descriptor_heap_type) override { return {}; }
  HRESULT STDMETHODCALLTYPE CreateRootSignature(UINT node_mask, const void *bytecode, SIZE_T bytecode_length, REFIID riid, void **root_signature) override { return E_NOTIMPL; }
  // The view methods do not touch memory at the descriptor, so a handle can hold a made-up number.
  // They have no result, and an override is the one place to see what was asked for.
  void STDMETHODCALLTYPE CreateConstantBufferView(const D3D12_CONSTANT_BUFFER_VIEW_DESC *desc, D3D12_CPU_DESCRIPTOR_HANDLE descriptor) override {  }
  void STDMETHODCALLTYPE CreateShaderResourceView(ID3D12Resource *resource, const D3D12_SHADER_RESOURCE_VIEW_DESC *desc, D3D12_CPU_DESCRIPTOR_HANDLE descriptor) override {  }
  void STDMETHODCALLTYPE CreateUnorderedAccessView(ID3D12Resource *resource, ID3D12Resource *counter_resource, const D3D12_UNORDERED_ACCESS_VIEW_DESC *desc, D3D12_CPU_DESCRIPTOR_HANDLE descriptor) override {  }
  void STDMETHODCALLTYPE CreateRenderTargetView(ID3D12Resource *resource, const D3D12_RENDER_TARGET_VIEW_DESC *desc, D3D12_CPU_DESCRIPTOR_HANDLE descriptor) override {  }
  void STDMETHODCALLTYPE CreateDepthStencilView(ID3D12Resource *resource, const D3D12_DEPTH_STENCIL_VIEW_DESC *desc, D3D12_CPU_DESCRIPTOR_HANDLE descriptor) override {  }
  void STDMETHODCALLTYPE CreateSampler(const D3D12_SAMPLER_DESC *desc, D3D12_CPU_DESCRIPTOR_HANDLE descriptor) override {  }
  // The two range lists may be divided differently, such as one destination range of 4 against
  // source ranges of 1 and 3, so an override walks them separately. A null size array means ranges
  // of one descriptor.
  void STDMETHODCALLTYPE CopyDescriptors(UINT dst_descriptor_range_count, const D3D12_CPU_DESCRIPTOR_HANDLE *dst_descriptor_range_offsets, const UINT *dst_descriptor_range_sizes, UINT src_descriptor_range_count, const D3D12_CPU_DESCRIPTOR_HANDLE *src_descriptor_range_offsets, const UINT *src_descriptor_range_sizes, D3D12_DESCRIPTOR_HEAP_TYPE descriptor_heap_type) override {  }
  void STDMETHODCALLTYPE CopyDescriptorsSimple(UINT descriptor_count, const D3D12_CPU_DESCRIPTOR_HANDLE dst_descriptor_range_offset, const D3D12_CPU_DESCRIPTOR_HANDLE src_descriptor_range_offset, D3D12_DESCRIPTOR_HEAP_TYPE descriptor_heap_type) override {  }
  // The interface, as declared here, passes the place for a returned structure as the first
  // argument and gives the same pointer back; an override has to keep that shape to compile. __ret
  // must not be null. Size and alignment are 0, which is not the UINT64_MAX size Direct3D uses to
  // report a bad description.
  D3D12_RESOURCE_ALLOCATION_INFO* STDMETHODCALLTYPE GetResourceAllocationInfo(D3D12_RESOURCE_ALLOCATION_INFO *__ret, UINT visible_mask, UINT reource_desc_count, const D3D12_RESOURCE_DESC *resource_descs) override { *__ret = {}; return __ret; }
  D3D12_HEAP_PROPERTIES* STDMETHODCALLTYPE GetCustomHeapProperties(D3D12_HEAP_PROPERTIES *__ret, UINT node_mask, D3D12_HEAP_TYPE heap_type) override { *__ret = {}; return __ret; }
  HRESULT STDMETHODCALLTYPE CreateCommittedResource(const D3D12_HEAP_PROPERTIES *heap_properties, D3D12_HEAP_FLAGS heap_flags, const D3D12_RESOURCE_DESC *desc, D3D12_RESOURCE_STATES initial_state, const D3D12_CLEAR_VALUE *optimized_clear_value, REFIID riid, void **resource) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateHeap(const D3D12_HEAP_DESC *desc, REFIID riid, void **heap) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreatePlacedResource(ID3D12Heap *heap, UINT64 heap_offset, const D3D12_RESOURCE_DESC *desc, D3D12_RESOURCE_STATES initial_state, const D3D12_CLEAR_VALUE *optimized_clear_value, REFIID riid, void **resource) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateReservedResource(const D3D12_RESOURCE_DESC *desc, D3D12_RESOURCE_STATES initial_state, const D3D12_CLEAR_VALUE *optimized_clear_value, REFIID riid, void **resource) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateSharedHandle(ID3D12DeviceChild *object, const SECURITY_ATTRIBUTES *attributes, DWORD access, const WCHAR *name, HANDLE *handle) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenSharedHandle(HANDLE handle, REFIID riid, void **object) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenSharedHandleByName(const WCHAR *name, DWORD access, HANDLE *handle) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MakeResident(UINT object_count, ID3D12Pageable *const *objects) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Evict(UINT object_count, ID3D12Pageable *const *objects) override { return E_NOTIMPL; }
  // Without an override there is no fence to signal or wait for, so code that synchronizes with
  // the GPU stops at its creation.
  HRESULT STDMETHODCALLTYPE CreateFence(UINT64 initial_value, D3D12_FENCE_FLAGS flags, REFIID riid, void **fence) override { return E_NOTIMPL; }
  // A healthy device returns S_OK here. This failure code reads as a removed device to code that
  // polls it, and such a test overrides it.
  HRESULT STDMETHODCALLTYPE GetDeviceRemovedReason() override { return E_NOTIMPL; }
  // None of the outputs is written and there is no status to tell so. Code that sizes an upload
  // from them needs an override that fills in the ones that are not null.
  void STDMETHODCALLTYPE GetCopyableFootprints(const D3D12_RESOURCE_DESC *desc, UINT first_sub_resource, UINT sub_resource_count, UINT64 base_offset, D3D12_PLACED_SUBRESOURCE_FOOTPRINT *layouts, UINT *row_count, UINT64 *row_size, UINT64 *total_bytes) override {  }
  HRESULT STDMETHODCALLTYPE CreateQueryHeap(const D3D12_QUERY_HEAP_DESC *desc, REFIID riid, void **heap) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetStablePowerState(WINBOOL enable) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateCommandSignature(const D3D12_COMMAND_SIGNATURE_DESC *desc, ID3D12RootSignature *root_signature, REFIID riid, void **command_signature) override { return E_NOTIMPL; }
  void STDMETHODCALLTYPE GetResourceTiling(ID3D12Resource *resource, UINT *total_tile_count, D3D12_PACKED_MIP_INFO *packed_mip_info, D3D12_TILE_SHAPE *standard_tile_shape, UINT *sub_resource_tiling_count, UINT first_sub_resource_tiling, D3D12_SUBRESOURCE_TILING *sub_resource_tilings) override {  }
  LUID* STDMETHODCALLTYPE GetAdapterLuid(LUID *__ret) override { *__ret = {}; return __ret; }
};

// Its failing Reset stops code that checks the result before it reuses the allocator. Whether the
// GPU is done with the allocator's commands is not looked at.
class AllocatorBase : public Child<ID3D12CommandAllocator> {
 public:
  HRESULT STDMETHODCALLTYPE Reset() override { return E_NOTIMPL; }
};

// A heap without storage. Its zero handles and the device's increment of 0 together place any slot
// at address 0, so a test that follows descriptors overrides both sides.
class HeapBase : public Child<ID3D12DescriptorHeap> {
 public:
  // The zeroed description says 0 descriptors, no flags and type 0, which is
  // D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV.
  D3D12_DESCRIPTOR_HEAP_DESC* STDMETHODCALLTYPE GetDesc(D3D12_DESCRIPTOR_HEAP_DESC *__ret) override { *__ret = {}; return __ret; }
  D3D12_CPU_DESCRIPTOR_HANDLE* STDMETHODCALLTYPE GetCPUDescriptorHandleForHeapStart(D3D12_CPU_DESCRIPTOR_HANDLE *__ret) override { *__ret = {}; return __ret; }
  D3D12_GPU_DESCRIPTOR_HANDLE* STDMETHODCALLTYPE GetGPUDescriptorHandleForHeapStart(D3D12_GPU_DESCRIPTOR_HANDLE *__ret) override { *__ret = {}; return __ret; }
};

}  // namespace fake
