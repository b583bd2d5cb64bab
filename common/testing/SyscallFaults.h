#pragma once
// Makes system calls of this process fail for real, as a failing disk or a
// file system without a feature would: a seccomp filter answers the chosen
// calls with an error before the kernel runs them. For a child process of a
// test only: a filter stays until the process ends.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace common::testing {

struct SyscallFailure {
    long nr;                      // __NR_...
    int error;                    // errno the call returns
    int arg = -1;                 // which argument to look at; -1: every call fails
    std::uint32_t value = 0;      // its low 32 bits equal to this...
    bool anyBitOf = false;        // ...or, when set, sharing a bit with it
};

#if defined(__x86_64__)
inline constexpr std::uint32_t kNativeAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
inline constexpr std::uint32_t kNativeAuditArch = AUDIT_ARCH_AARCH64;
#endif

// False when the filter could not be set.
inline bool failSyscalls(std::initializer_list<SyscallFailure> failures)
{
    auto stmt = [](std::uint16_t code, std::uint32_t k) { return sock_filter{code, 0, 0, k}; };
    auto jump = [](std::uint16_t code, std::uint32_t k, std::uint8_t yes, std::uint8_t no) {
        return sock_filter{code, yes, no, k};
    };
    const std::uint32_t allow = SECCOMP_RET_ALLOW;
    std::vector<sock_filter> program{
        stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        jump(BPF_JMP | BPF_JEQ | BPF_K, kNativeAuditArch, 1, 0),
        stmt(BPF_RET | BPF_K, allow),
    };
    for (const SyscallFailure& f : failures) {
        const std::uint32_t fail = SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(f.error) & SECCOMP_RET_DATA);
        program.push_back(stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        if (f.arg < 0) {
            program.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(f.nr), 0, 1));
        } else {
            program.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(f.nr), 0, 3));
            program.push_back(stmt(BPF_LD | BPF_W | BPF_ABS,
                                   static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * f.arg)));
            program.push_back(jump(BPF_JMP | (f.anyBitOf ? BPF_JSET : BPF_JEQ) | BPF_K, f.value, 0, 1));
        }
        program.push_back(stmt(BPF_RET | BPF_K, fail));
    }
    program.push_back(stmt(BPF_RET | BPF_K, allow));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

} // namespace common::testing
