// Poppler sets fontconfig up once per process to find substitutes for the standard PDF fonts
// and keeps that set-up until exit; fontconfig's own allocations then read as leaks. Ours are
// still checked.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
