// Reading through read-only file mappings without dying when the file goes away under them.
//
// A mapped file that another program truncates (or whose storage fails) leaves pages past its new end:
// the first touch of such a page raises SIGBUS, which would end the program. Code that reads a mapping
// runs its reads as a guarded body instead: a SIGBUS at an address inside the body's guarded range, on
// the body's own thread, abandons the body and the call returns an error. The handler is installed
// once, on the first guarded call; every other SIGBUS (another address, another thread, no guard) goes
// to the handler that was there before, or ends the program as it would have.
//
// The body is left by a jump, not by a return or an exception: it must own nothing that needs its
// destructor run (no strings, vectors, locks, owning pointers) between its first and last touch of the
// mapping. Plain loops over the mapped bytes into memory the caller owns are what it is for.
#pragma once

#include <cstddef>
#include <type_traits>

namespace platform {

// Runs body(context); returns 0 when it ran to its end, EIO when it touched a page of
// [begin, begin + bytes) that has no file under it any more. Guards nest; an empty range only runs the
// body.
int RunGuarded(const void* begin, size_t bytes, void (*body)(void*), void* context) noexcept;

// RunGuarded over a callable (a lambda that captures by reference).
template <class Body>
int Guarded(const void* begin, size_t bytes, Body&& body) noexcept {
  using Stored = std::remove_reference_t<Body>;
  return RunGuarded(begin, bytes, [](void* context) { (*static_cast<Stored*>(context))(); },
                    const_cast<void*>(static_cast<const void*>(&body)));
}

// Copies `bytes` from `source`, which lies inside a mapping, to `target`; 0 or EIO as RunGuarded (the
// target then holds what was copied before the fault).
int GuardedCopy(void* target, const void* source, size_t bytes) noexcept;

}  // namespace platform
