// What the editor-side fuzz targets share: a check that names the broken property before aborting
// (so crash reports say what went wrong, not only where), and a private scratch folder per process.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#define FUZZ_CHECK(Condition, What)                                                                    \
	do                                                                                                 \
	{                                                                                                  \
		if (!(Condition))                                                                              \
		{                                                                                              \
			std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", What, __FILE__, __LINE__);        \
			std::abort();                                                                              \
		}                                                                                              \
	} while (false)

namespace FuzzSupport
{
	// A folder under /tmp made once per process and removed when it exits normally; LOCALAPPDATA
	// points there so the per-user files the code under test writes never reach the real ones.
	inline const std::string& ScratchFolder()
	{
		struct FFolder
		{
			std::string Path;
			FFolder()
			{
				char Template[] = "/tmp/dravik-fuzz-XXXXXX";
				if (!mkdtemp(Template))
				{
					std::fprintf(stderr, "fuzz: cannot make a scratch folder under /tmp\n");
					std::abort();
				}
				Path = Template;
				setenv("LOCALAPPDATA", Template, 1);
			}
			~FFolder()
			{
				std::error_code Ignored;
				std::filesystem::remove_all(Path, Ignored);
			}
		};
		static const FFolder Folder;
		return Folder.Path;
	}
}
