// AddressSanitizer's defaults for the kit tests. A request for more than 512 MB at once fails
// at once, as the sanitizer refuses it, instead of being served: the sanitizer's allocator
// writes the shadow of a large block before the program sees it, so serving a hostile image
// header's 16 GiB would take the machine's memory and minutes (see memory_limit.h).
#if defined(__SANITIZE_ADDRESS__)
#define TOLVAR_KIT_TESTS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVAR_KIT_TESTS_ASAN 1
#endif
#endif

#ifdef TOLVAR_KIT_TESTS_ASAN
extern "C" const char* __asan_default_options()
{
    return "max_allocation_size_mb=512";
}
#endif
