/*
 * Replaces every global operator new and delete so that, while the calling thread's counting flag
 * is set, each allocation and each non-null release adds one to that thread's counter. The
 * throwing operator new can also be told to throw after a set number of calls. Where
 * KORVALEST_COUNTS_MALLOC is defined, the C allocator entry points are replaced too and forward to
 * glibc's internal functions. The two controls give a test a known new/delete pair and malloc/free
 * pair to count.
 */
#include "allocation_hooks.h"

#include <cstdlib>
#include <new>

namespace korvalest::plugins::test {

// Per-thread state, so allocations made on other threads are never counted or failed.
thread_local bool counting = false;
thread_local long allocations = 0;
thread_local long failAfter = -1;

void newAndDelete() {
    // The volatile pointer keeps the compiler from removing the allocation and its delete.
    int* volatile p = new int(1);
    delete p;
}

void mallocAndFree() {
    void* volatile p = std::malloc(16);
    std::free(p);
}

} // namespace korvalest::plugins::test

namespace {

using korvalest::plugins::test::allocations;
using korvalest::plugins::test::counting;
using korvalest::plugins::test::failAfter;

void note() {
    if (counting) ++allocations;
}

void* allocate(std::size_t size) {
    note();
    // The old value is compared before the decrement, so a failAfter of 2 lets two calls through
    // and throws on the third. It is then left at -1, so only one call fails. The call is counted
    // even when it throws.
    if (failAfter >= 0 && failAfter-- == 0) throw std::bad_alloc();
    // A zero-byte request still gets a distinct non-null block.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* allocateNoThrow(std::size_t size) noexcept {
    note();
    return std::malloc(size == 0 ? 1 : size);
}
void* allocateAligned(std::size_t size, std::align_val_t align) {
    note();
    const std::size_t a = static_cast<std::size_t>(align);
    // aligned_alloc wants a size that is a multiple of the alignment: 10 bytes at alignment 64
    // become 64.
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}
void release(void* p) {
    if (p != nullptr) note();
    std::free(p);
}

} // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocateNoThrow(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocateNoThrow(n); }
void* operator new(std::size_t n, std::align_val_t a) { return allocateAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocateAligned(n, a); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }

#ifdef KORVALEST_COUNTS_MALLOC
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
// Forwarding to the __libc_ functions keeps these replacements from calling themselves.
void* malloc(std::size_t n) { note(); return __libc_malloc(n); }
void* calloc(std::size_t n, std::size_t s) { note(); return __libc_calloc(n, s); }
void* realloc(void* p, std::size_t n) { note(); return __libc_realloc(p, n); }
void* aligned_alloc(std::size_t a, std::size_t n) { note(); return __libc_memalign(a, n); }
void* memalign(std::size_t a, std::size_t n) { note(); return __libc_memalign(a, n); }
int posix_memalign(void** out, std::size_t a, std::size_t n) {
    note();
    *out = __libc_memalign(a, n);
    return *out ? 0 : 12;
}
void free(void* p) { if (p != nullptr) note(); __libc_free(p); }
}
#endif
