// Included ahead of every file of the receiver build. Debian's headers and libraries
// name the newest version of each C library call; a box has only the old ones. Each
// call below is bound to the version that glibc 2.19 exports, which Debian's libraries
// still carry, so one binary runs on both. Those that older C libraries keep in
// libpthread and libdl are found there on a box: the build links both by name.
#ifndef HALOVANE_RECEIVER_H
#define HALOVANE_RECEIVER_H

#define HALOVANE_PIN(name, version) __asm__(".symver " #name "," #name "@" version);

// Threads: in libc since glibc 2.34, in libpthread before.
HALOVANE_PIN(pthread_create, "GLIBC_2.2")
HALOVANE_PIN(pthread_join, "GLIBC_2.0")
HALOVANE_PIN(pthread_detach, "GLIBC_2.0")
HALOVANE_PIN(pthread_tryjoin_np, "GLIBC_2.3.3")
HALOVANE_PIN(pthread_timedjoin_np, "GLIBC_2.3.3")
HALOVANE_PIN(pthread_kill, "GLIBC_2.0")
HALOVANE_PIN(pthread_cancel, "GLIBC_2.0")
HALOVANE_PIN(pthread_testcancel, "GLIBC_2.0")
HALOVANE_PIN(pthread_sigmask, "GLIBC_2.0")
HALOVANE_PIN(pthread_once, "GLIBC_2.0")
HALOVANE_PIN(pthread_key_create, "GLIBC_2.0")
HALOVANE_PIN(pthread_key_delete, "GLIBC_2.0")
HALOVANE_PIN(pthread_getspecific, "GLIBC_2.0")
HALOVANE_PIN(pthread_setspecific, "GLIBC_2.0")
HALOVANE_PIN(pthread_setname_np, "GLIBC_2.12")
HALOVANE_PIN(pthread_getname_np, "GLIBC_2.12")
HALOVANE_PIN(pthread_attr_getstacksize, "GLIBC_2.2")
HALOVANE_PIN(pthread_attr_setstacksize, "GLIBC_2.3.3")
HALOVANE_PIN(pthread_mutex_trylock, "GLIBC_2.0")
HALOVANE_PIN(pthread_mutex_timedlock, "GLIBC_2.2")
HALOVANE_PIN(pthread_mutexattr_init, "GLIBC_2.0")
HALOVANE_PIN(pthread_mutexattr_destroy, "GLIBC_2.0")
HALOVANE_PIN(pthread_mutexattr_settype, "GLIBC_2.2")
HALOVANE_PIN(pthread_mutexattr_gettype, "GLIBC_2.2")
HALOVANE_PIN(pthread_condattr_setclock, "GLIBC_2.3.3")
HALOVANE_PIN(pthread_rwlock_init, "GLIBC_2.2")
HALOVANE_PIN(pthread_rwlock_destroy, "GLIBC_2.2")
HALOVANE_PIN(pthread_rwlock_rdlock, "GLIBC_2.2")
HALOVANE_PIN(pthread_rwlock_wrlock, "GLIBC_2.2")
HALOVANE_PIN(pthread_rwlock_tryrdlock, "GLIBC_2.2")
HALOVANE_PIN(pthread_rwlock_trywrlock, "GLIBC_2.2")
HALOVANE_PIN(pthread_rwlock_unlock, "GLIBC_2.2")
HALOVANE_PIN(sem_init, "GLIBC_2.2")
HALOVANE_PIN(sem_destroy, "GLIBC_2.2")
HALOVANE_PIN(sem_wait, "GLIBC_2.2")
HALOVANE_PIN(sem_trywait, "GLIBC_2.2")
HALOVANE_PIN(sem_timedwait, "GLIBC_2.2")
HALOVANE_PIN(sem_post, "GLIBC_2.2")

// Loading libraries: in libdl before glibc 2.34.
HALOVANE_PIN(dlopen, "GLIBC_2.2")
HALOVANE_PIN(dlsym, "GLIBC_2.0")
HALOVANE_PIN(dlvsym, "GLIBC_2.2")
HALOVANE_PIN(dlclose, "GLIBC_2.0")
HALOVANE_PIN(dlerror, "GLIBC_2.0")
HALOVANE_PIN(dladdr, "GLIBC_2.0")

// Mathematics: glibc 2.27 and 2.29 gave these new versions without the old error
// handling; the results are the same.
HALOVANE_PIN(exp, "GLIBC_2.0")
HALOVANE_PIN(log, "GLIBC_2.0")
HALOVANE_PIN(pow, "GLIBC_2.0")
HALOVANE_PIN(exp2, "GLIBC_2.2")
HALOVANE_PIN(log2, "GLIBC_2.2")
HALOVANE_PIN(expf, "GLIBC_2.0")
HALOVANE_PIN(logf, "GLIBC_2.0")
HALOVANE_PIN(powf, "GLIBC_2.0")
HALOVANE_PIN(exp2f, "GLIBC_2.2")
HALOVANE_PIN(log2f, "GLIBC_2.2")

#undef HALOVANE_PIN

// With 64-bit file offsets glibc 2.28 names fcntl fcntl64. The old fcntl takes the same
// commands: the headers already give the 64-bit lock commands and records.
__asm__(".symver fcntl64,fcntl@GLIBC_2.0");

// GCC 12's headers read the C library's single-thread flag, new in glibc 2.32. Every
// module of this build has a flag of its own instead that is never set, so the inline
// code of libstdc++ always takes its thread-safe path.
#define __libc_single_threaded halovane_libc_single_threaded
#ifdef __cplusplus
extern "C" {
#endif
extern char halovane_libc_single_threaded __attribute__((visibility("hidden")));
#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
// GCC 12's allocators throw through a helper new in libstdc++ 3.4.29. The C++ runtime's
// own entry for the same throw dates from GCC 4.9.
namespace std {
[[noreturn]] void __throw_bad_array_new_length() __asm__("__cxa_throw_bad_array_new_length");
}
#endif

#endif
