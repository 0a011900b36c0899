// Named shared-memory blocks guarded by a named mutex.
//
// Layout, shared with every process that opens the block: a u32 total size
// (data size + 4, little-endian) and the data. A new block is built with its
// header before it becomes visible, so no opener ever reads a header of 0.
#include <kxcommon/sync.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "internal/endian.h"
#include "internal/guard.h"
#include "internal/secure.h"
#include "os/names.h"
#include "os/segment.h"

namespace {

constexpr uint32_t kShareMemMagic = 0x4D53584Bu;  // "KXSM"
constexpr uint32_t kHeader = 4;

}  // namespace

struct KX_SHARE_MEM {
    uint32_t magic = kShareMemMagic;
    kx::os::Segment segment;  // header + data
    void* mutex = nullptr;    // the block's guard
    uint32_t size = 0;        // data bytes
};

namespace {

bool usable(const KX_SHARE_MEM* b) {
    return b != nullptr && b->magic == kShareMemMagic && b->segment.valid() && b->mutex != nullptr;
}

uint8_t* data_of(KX_SHARE_MEM* b) { return static_cast<uint8_t*>(b->segment.data()) + kHeader; }

void free_block(KX_SHARE_MEM* b) noexcept {
    b->~KX_SHARE_MEM();
    kx::wipe(b, sizeof *b);
    std::free(b);
}

// Checks the range, then runs copy(data + offset) under the block's mutex.
template <class Copy>
uint32_t locked_copy(KX_SHARE_MEM* b, uint32_t offset, uint32_t length, Copy copy) {
    if (offset >= b->size) return KX_ERR_OFFSET_OUT_OF_RANGE;
    if (length == 0) return KX_OK;
    if (length > b->size - offset) return KX_ERR_LENGTH_OUT_OF_RANGE;
    if (KxMutexWait(b->mutex, KX_INFINITE) != KX_OK) return KX_ERR_WAIT_FAILED;
    copy(data_of(b) + offset);
    KxMutexRelease(b->mutex);
    return KX_OK;
}

uint32_t open_block(const char* name, uint32_t size, KX_SHARE_MEM** out) {
    const std::string shm = kx::os::shm_name(kx::os::object_name(kx::os::ObjectKind::SharedMemory, name));
    // An existing block's header must describe its own mapping.
    auto check = [](const void* mem, size_t mapped) {
        const uint32_t total = kx::load_le32(static_cast<const uint8_t*>(mem));
        return mapped >= kHeader && total >= kHeader && total <= mapped;
    };
    kx::os::Segment segment;
    int rc = 0;
    if (size == 0) {
        rc = segment.open(shm, check);  // never creates
    } else {
        auto init = [size](void* mem, size_t) {
            kx::store_le32(static_cast<uint8_t*>(mem), size + kHeader);  // the rest is zero
            return 0;
        };
        bool created = false;
        rc = segment.open_or_create(shm, size_t{size} + kHeader, init, check, created);
    }
    if (rc != 0) return static_cast<uint32_t>(rc);
    const uint32_t data_size = kx::load_le32(static_cast<const uint8_t*>(segment.data())) - kHeader;

    const std::string mutex_name = std::string(kx::os::kShareMemMutexStem) + name;
    void* mutex = nullptr;
    if (KxMutexOpen(mutex_name.c_str(), &mutex) != KX_OK) {
        if (uint32_t mrc = KxMutexCreate(mutex_name.c_str(), &mutex)) return mrc;
    }
    void* mem = std::malloc(sizeof(KX_SHARE_MEM));
    if (mem == nullptr) {
        KxMutexDestroy(mutex);
        return KX_ERR_NO_MEMORY;
    }
    auto* b = new (mem) KX_SHARE_MEM;
    b->segment = std::move(segment);
    b->mutex = mutex;
    b->size = data_size;
    *out = b;
    return KX_OK;
}

}  // namespace

KX_API uint32_t KxShareMemOpen(const char* name, uint32_t size, KX_SHARE_MEM** out) {
    if (name == nullptr || out == nullptr) return KX_ERR_INVALID_PARAMETER;
    if (size > 0xFFFFFFFFu - kHeader) return KX_ERR_INVALID_PARAMETER;  // the header could not hold it
    return kx::guarded([&] { return open_block(name, size, out); });
}

KX_API uint32_t KxShareMemClose(KX_SHARE_MEM* block) {
    if (!usable(block)) return KX_ERR_INVALID_PARAMETER;
    block->segment.close();
    KxMutexDestroy(block->mutex);
    free_block(block);
    return KX_OK;
}

KX_API uint32_t KxShareMemGetData(KX_SHARE_MEM* block, void** data) {
    if (!usable(block) || data == nullptr) return KX_ERR_INVALID_PARAMETER;
    *data = data_of(block);
    return KX_OK;
}

KX_API uint32_t KxShareMemGetSize(KX_SHARE_MEM* block, uint32_t* size) {
    if (!usable(block) || size == nullptr) return KX_ERR_INVALID_PARAMETER;
    *size = block->size;
    return KX_OK;
}

KX_API uint32_t KxShareMemLock(KX_SHARE_MEM* block) { return KxShareMemLockTimeout(block, KX_INFINITE); }

KX_API uint32_t KxShareMemLockTimeout(KX_SHARE_MEM* block, uint32_t timeout) {
    if (!usable(block)) return KX_ERR_INVALID_PARAMETER;
    return KxMutexWait(block->mutex, timeout);
}

KX_API uint32_t KxShareMemUnlock(KX_SHARE_MEM* block) {
    if (!usable(block)) return KX_ERR_INVALID_PARAMETER;
    return KxMutexRelease(block->mutex);
}

KX_API uint32_t KxShareMemRead(KX_SHARE_MEM* block, uint32_t offset, void* out, uint32_t length) {
    if (!usable(block) || out == nullptr) return KX_ERR_INVALID_PARAMETER;
    return locked_copy(block, offset, length, [&](const uint8_t* p) { std::memcpy(out, p, length); });
}

KX_API uint32_t KxShareMemWrite(KX_SHARE_MEM* block, uint32_t offset, const void* data, uint32_t length) {
    if (!usable(block) || data == nullptr) return KX_ERR_INVALID_PARAMETER;
    return locked_copy(block, offset, length, [&](uint8_t* p) { std::memcpy(p, data, length); });
}
