// Imager client: tells ThreadSanitizer about the hand-off Qt makes between the
// thread that emits a queued signal and the thread that runs its slot (Qt's
// own locks are invisible to it). The emitter releases before emitting and
// acquires after; the receiving thread's event dispatch (a notify() override)
// acquires before and releases after each event. Nothing in other builds.
#ifndef ZEL_HANDOFF_SYNC_H
#define ZEL_HANDOFF_SYNC_H

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
inline char zel_handoff_token;
inline void zel_handoff_release() { __tsan_release(&zel_handoff_token); }
inline void zel_handoff_acquire() { __tsan_acquire(&zel_handoff_token); }
#else
inline void zel_handoff_release() {}
inline void zel_handoff_acquire() {}
#endif

#endif
