// Which lock guards which data, and which locks a function needs, written so
// that clang checks it (-Wthread-safety); for every other compiler the
// macros are empty. State shared between threads takes vcl::Mutex
// (vcl/Mutex.h), whose lock and unlock the analysis knows:
//
//   vcl::Mutex fLock;
//   std::string fName GUARDED_BY(fLock);     // read or written only under fLock
//   void Rename() REQUIRES(fLock);           // callers hold fLock
//   void Refresh() EXCLUDES(fLock);          // takes fLock itself
//
// A field guarded by another object's lock names it (GUARDED_BY(queue->mu));
// a pointer whose target is guarded takes PT_GUARDED_BY. What the analysis
// cannot follow (a lock held by a caller it does not see, such as a callback
// run under the lock) is told with Mutex::AssertHeld, never by switching the
// analysis off; NO_THREAD_SAFETY_ANALYSIS is for a function whose locking the
// analysis cannot express, with a comment saying why.
#pragma once

#if defined(__clang__)
#define GW_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define GW_THREAD_ANNOTATION(x)
#endif

// A type that is a lock (a capability named `x` in the warnings).
#define CAPABILITY(x) GW_THREAD_ANNOTATION(capability(x))
// A type whose object holds a lock from its construction to its destruction.
#define SCOPED_CAPABILITY GW_THREAD_ANNOTATION(scoped_lockable)

// Data read and written only while the lock `x` is held.
#define GUARDED_BY(x) GW_THREAD_ANNOTATION(guarded_by(x))
// A pointer whose target is read and written only while `x` is held (the
// pointer itself is not guarded).
#define PT_GUARDED_BY(x) GW_THREAD_ANNOTATION(pt_guarded_by(x))

// Lock order: this lock is taken before (after) the ones named.
#define ACQUIRED_BEFORE(...) GW_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) GW_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))

// The caller holds the locks named when it calls.
#define REQUIRES(...) GW_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) GW_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
// The caller does not hold them (the function takes them itself).
#define EXCLUDES(...) GW_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

// The function takes (gives up) the locks named, or the object's own lock
// when none is named.
#define ACQUIRE(...) GW_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) GW_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) GW_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) GW_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
// Takes the lock when it returns `result` (the first argument).
#define TRY_ACQUIRE(...) GW_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))

// Returns only when the lock is held: tells the analysis what it cannot see.
#define ASSERT_CAPABILITY(x) GW_THREAD_ANNOTATION(assert_capability(x))
// The function returns a reference to the lock `x`.
#define RETURN_CAPABILITY(x) GW_THREAD_ANNOTATION(lock_returned(x))

// The function is not analysed.
#define NO_THREAD_SAFETY_ANALYSIS GW_THREAD_ANNOTATION(no_thread_safety_analysis)
