#pragma once

#include <cstddef>
#include <span>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

// A readable page between two that cannot be read or written: touching a
// byte just before or just after it faults. Empty when it cannot be set up.
inline std::span<char> guarded_page()
{
#if defined(_WIN32)
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const std::size_t page = system.dwPageSize;
    auto* const pages = static_cast<char*>(VirtualAlloc(nullptr, 3 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD before = 0;
    const bool guarded = pages != nullptr && VirtualProtect(pages, page, PAGE_NOACCESS, &before) != 0 &&
                         VirtualProtect(pages + 2 * page, page, PAGE_NOACCESS, &before) != 0;
#else
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* const mapped = mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    auto* const pages = mapped == MAP_FAILED ? nullptr : static_cast<char*>(mapped);
    const bool guarded =
        pages != nullptr && mprotect(pages, page, PROT_NONE) == 0 && mprotect(pages + 2 * page, page, PROT_NONE) == 0;
#endif
    return guarded ? std::span<char>(pages + page, page) : std::span<char>();
}
