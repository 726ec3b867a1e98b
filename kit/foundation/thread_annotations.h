#pragma once

#include <condition_variable>
#include <mutex>
#include <shared_mutex>

// Lock annotations that Clang checks with -Wthread-safety: a field marked KIT_GUARDED_BY(m) is
// read or written only with m held, a function marked KIT_REQUIRES(m) is called only with m
// held. Other compilers see nothing. The standard mutexes carry no annotations in libstdc++,
// so the guarded fields use the thin wrappers below.

#if defined(__clang__)
#define KIT_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define KIT_THREAD_ANNOTATION(x)
#endif

#define KIT_CAPABILITY(name) KIT_THREAD_ANNOTATION(capability(name))
#define KIT_SCOPED_CAPABILITY KIT_THREAD_ANNOTATION(scoped_lockable)
#define KIT_GUARDED_BY(mutex) KIT_THREAD_ANNOTATION(guarded_by(mutex))
#define KIT_PT_GUARDED_BY(mutex) KIT_THREAD_ANNOTATION(pt_guarded_by(mutex))
#define KIT_REQUIRES(...) KIT_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define KIT_REQUIRES_SHARED(...) KIT_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define KIT_ACQUIRE(...) KIT_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define KIT_ACQUIRE_SHARED(...) KIT_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define KIT_RELEASE(...) KIT_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define KIT_RELEASE_SHARED(...) KIT_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define KIT_RELEASE_GENERIC(...) KIT_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))
#define KIT_TRY_ACQUIRE(...) KIT_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define KIT_EXCLUDES(...) KIT_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define KIT_RETURN_CAPABILITY(x) KIT_THREAD_ANNOTATION(lock_returned(x))
// For the rare function the analysis cannot follow (a lock handed over between functions);
// say why where it is used.
#define KIT_NO_THREAD_SAFETY_ANALYSIS KIT_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace kit {

class KIT_CAPABILITY("mutex") Mutex {
public:
    void lock() KIT_ACQUIRE() { m_mutex.lock(); }
    void unlock() KIT_RELEASE() { m_mutex.unlock(); }
    bool try_lock() KIT_TRY_ACQUIRE(true) { return m_mutex.try_lock(); }

    // For condition variables, which wait on the standard type.
    std::mutex& native() KIT_RETURN_CAPABILITY(this) { return m_mutex; }

private:
    std::mutex m_mutex;
};

class KIT_CAPABILITY("mutex") RecursiveMutex {
public:
    void lock() KIT_ACQUIRE() { m_mutex.lock(); }
    void unlock() KIT_RELEASE() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

class KIT_CAPABILITY("mutex") SharedMutex {
public:
    void lock() KIT_ACQUIRE() { m_mutex.lock(); }
    void unlock() KIT_RELEASE() { m_mutex.unlock(); }
    void lock_shared() KIT_ACQUIRE_SHARED() { m_mutex.lock_shared(); }
    void unlock_shared() KIT_RELEASE_SHARED() { m_mutex.unlock_shared(); }

private:
    std::shared_mutex m_mutex;
};

// Holds a mutex for its scope, as std::lock_guard does, in terms the analysis understands.
template<typename M>
class KIT_SCOPED_CAPABILITY Locker {
public:
    explicit Locker(M& mutex) KIT_ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
    ~Locker() KIT_RELEASE() { m_mutex.unlock(); }
    Locker(const Locker&) = delete;
    Locker& operator=(const Locker&) = delete;

private:
    M& m_mutex;
};

class KIT_SCOPED_CAPABILITY SharedLocker {
public:
    explicit SharedLocker(SharedMutex& mutex) KIT_ACQUIRE_SHARED(mutex) : m_mutex(mutex) { m_mutex.lock_shared(); }
    ~SharedLocker() KIT_RELEASE() { m_mutex.unlock_shared(); }
    SharedLocker(const SharedLocker&) = delete;
    SharedLocker& operator=(const SharedLocker&) = delete;

private:
    SharedMutex& m_mutex;
};

// A lock that a condition variable can release while it waits. The analysis sees the mutex
// held for the whole scope, which is what the code after each wait relies on.
class KIT_SCOPED_CAPABILITY UniqueLocker {
public:
    explicit UniqueLocker(Mutex& mutex) KIT_ACQUIRE(mutex) : m_lock(mutex.native()) { }
    ~UniqueLocker() KIT_RELEASE() { }
    UniqueLocker(const UniqueLocker&) = delete;
    UniqueLocker& operator=(const UniqueLocker&) = delete;

    void wait(std::condition_variable& condition) { condition.wait(m_lock); }
    template<typename Clock, typename Duration>
    std::cv_status waitUntil(std::condition_variable& condition, const std::chrono::time_point<Clock, Duration>& deadline)
    {
        return condition.wait_until(m_lock, deadline);
    }
    template<typename Rep, typename Period>
    std::cv_status waitFor(std::condition_variable& condition, const std::chrono::duration<Rep, Period>& duration)
    {
        return condition.wait_for(m_lock, duration);
    }
    // Lets the mutex go early (and takes it back) around work that must run without it.
    void unlock() KIT_RELEASE() { m_lock.unlock(); }
    void lock() KIT_ACQUIRE() { m_lock.lock(); }

private:
    std::unique_lock<std::mutex> m_lock;
};

}
