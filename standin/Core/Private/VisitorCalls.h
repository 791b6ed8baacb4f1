// Calls of the visitor-object overloads of IPlatformFile by exact signature (private to Core), so that
// the function-reference overloads are never weighed against a visitor object.
#pragma once

#include "GenericPlatform/GenericPlatformFile.h"

namespace StandIn::Os
{
	inline bool IterateWith(IPlatformFile& File, const TCHAR* Directory, IPlatformFile::FDirectoryVisitor& Visitor)
	{
		bool (IPlatformFile::*Function)(const TCHAR*, IPlatformFile::FDirectoryVisitor&) = &IPlatformFile::IterateDirectory;
		return (File.*Function)(Directory, Visitor);
	}

	inline bool IterateRecursivelyWith(IPlatformFile& File, const TCHAR* Directory, IPlatformFile::FDirectoryVisitor& Visitor)
	{
		bool (IPlatformFile::*Function)(const TCHAR*, IPlatformFile::FDirectoryVisitor&) = &IPlatformFile::IterateDirectoryRecursively;
		return (File.*Function)(Directory, Visitor);
	}

	inline bool IterateStatWith(IPlatformFile& File, const TCHAR* Directory, IPlatformFile::FDirectoryStatVisitor& Visitor)
	{
		bool (IPlatformFile::*Function)(const TCHAR*, IPlatformFile::FDirectoryStatVisitor&) = &IPlatformFile::IterateDirectoryStat;
		return (File.*Function)(Directory, Visitor);
	}
}
