#pragma once
// A test executable that links allocation_hooks.cpp has every allocation
// function replaced: calls made on a thread while it counts are counted
// (frees too), and the throwing operator new can be told to fail.

#include <cstddef> // defines __GLIBC__ where it applies

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KORVALEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KORVALEST_SANITIZED 1
#endif
#endif

// malloc, free and the rest of the C allocator are counted too, except where
// a sanitizer owns them.
#if defined(__GLIBC__) && !defined(KORVALEST_SANITIZED)
#define KORVALEST_COUNTS_MALLOC 1
#endif

namespace korvalest::plugins::test {

extern thread_local bool counting;
extern thread_local long allocations;
// When not negative: throwing operator new calls left before one fails.
extern thread_local long failAfter;

// Positive controls, out of line so that the compiler cannot drop the pairs:
// one operator new and delete, and one malloc and free.
void newAndDelete();
void mallocAndFree();

} // namespace korvalest::plugins::test
