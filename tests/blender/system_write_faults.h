// A full disk, a read-only file system or a folder without rights, without having one: a seccomp filter on one
// thread makes the kernel answer that thread's writes with the chosen error code, so every layer (the engine's
// writers, the plug-in's own system calls) meets the very error it would meet on such a disk. The filter stays
// with its thread, so the work runs on a thread of its own that ends with it. Data written to descriptors already
// open is never refused: the address sanitizer probes memory by writing to a pipe of its own and stops the
// process when that write fails for another reason.
#pragma once

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <thread>
#include <vector>

namespace SystemWriteFaults
{
	enum class EFault
	{
		// No room for a new file or folder (ENOSPC).
		NoSpace,
		// Nothing is created, opened for writing, renamed, removed or changed (EROFS).
		ReadOnlyFileSystem,
		// The same refused for want of rights (EACCES).
		PermissionDenied,
	};

	namespace Local
	{
		inline sock_filter Statement(uint16_t Code, uint32_t K) { return sock_filter{Code, 0, 0, K}; }
		inline sock_filter Jump(uint16_t Code, uint32_t K, uint8_t True, uint8_t False) { return sock_filter{Code, True, False, K}; }
		constexpr uint32_t ArgLow(int Index) { return static_cast<uint32_t>(offsetof(seccomp_data, args) + 8 * Index); }

		// Calls that fail outright, and opens (open and openat, whose flags are their second and third argument) with
		// any of OpenFlags.
		inline std::vector<sock_filter> Build(const std::vector<int>& Always, uint32_t OpenFlags, int Errno)
		{
			const int Checks = static_cast<int>(Always.size()) + 2;
			const int AllowAt = 3 + Checks;
			const int OpenBlock = AllowAt + 1;
			const int OpenAtBlock = OpenBlock + 3;
			const int ErrorAt = OpenAtBlock + 3;
			const auto To = [](int From, int Target) { return static_cast<uint8_t>(Target - From - 1); };

			std::vector<sock_filter> Program;
			Program.push_back(Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
			Program.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, To(1, AllowAt)));
			Program.push_back(Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
			for (const int Call : Always)
			{
				const int At = static_cast<int>(Program.size());
				Program.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(Call), To(At, ErrorAt), 0));
			}
			int At = static_cast<int>(Program.size());
			Program.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_open, To(At, OpenBlock), 0));
			At = static_cast<int>(Program.size());
			Program.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, To(At, OpenAtBlock), 0));
			Program.push_back(Statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
			Program.push_back(Statement(BPF_LD | BPF_W | BPF_ABS, ArgLow(1)));
			Program.push_back(Jump(BPF_JMP | BPF_JSET | BPF_K, OpenFlags, To(OpenBlock + 1, ErrorAt), 0));
			Program.push_back(Statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
			Program.push_back(Statement(BPF_LD | BPF_W | BPF_ABS, ArgLow(2)));
			Program.push_back(Jump(BPF_JMP | BPF_JSET | BPF_K, OpenFlags, To(OpenAtBlock + 1, ErrorAt), 0));
			Program.push_back(Statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
			Program.push_back(Statement(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<uint32_t>(Errno) & SECCOMP_RET_DATA)));
			return Program;
		}

		inline std::vector<sock_filter> ProgramFor(EFault Fault)
		{
			if (Fault == EFault::NoSpace)
			{
				return Build({SYS_creat, SYS_mkdir, SYS_mkdirat, SYS_fallocate}, O_CREAT, ENOSPC);
			}
			const std::vector<int> Changes = {SYS_creat, SYS_rename, SYS_renameat, SYS_renameat2, SYS_unlink, SYS_unlinkat, SYS_mkdir, SYS_mkdirat,
				SYS_rmdir, SYS_link, SYS_linkat, SYS_symlink, SYS_symlinkat, SYS_chmod, SYS_fchmod, SYS_fchmodat, SYS_truncate, SYS_ftruncate,
				SYS_utime, SYS_utimes, SYS_utimensat, SYS_futimesat, SYS_fallocate};
			return Build(Changes, O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND, Fault == EFault::ReadOnlyFileSystem ? EROFS : EACCES);
		}
	}

	// Runs Work on a thread of its own whose writes meet Fault, and waits for it. False, with OutError, when the
	// filter could not be put on (Work has not run then).
	template <typename FWork>
	bool RunWith(EFault Fault, FWork&& Work, std::string& OutError)
	{
#if defined(__x86_64__)
		bool bRan = false;
		std::thread Worker([&]() {
			std::vector<sock_filter> Program = Local::ProgramFor(Fault);
			const sock_fprog Filter{static_cast<unsigned short>(Program.size()), Program.data()};
			if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &Filter) != 0)
			{
				OutError = std::string("could not put a seccomp filter on the thread: ") + std::strerror(errno);
				return;
			}
			Work();
			bRan = true;
		});
		Worker.join();
		return bRan;
#else
		OutError = "the write faults are made with an x86-64 seccomp filter; this machine is another architecture";
		return false;
#endif
	}
}
