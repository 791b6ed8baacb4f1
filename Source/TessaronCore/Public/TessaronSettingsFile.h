#pragma once

#include "CoreMinimal.h"

class UObject;

// Saving a setting that an action changes on the user's behalf into the project's default config file
// (Config/Default<Name>.ini, which the team commits), so that it holds after the next editor start.
namespace TessaronSettingsFile
{
	// Writes the string property PropertyName of Settings (the class default object of a default-config class) into
	// its default config file, every other line of the file kept, then reads the file back. True when the file holds
	// the value. A read-only file (under source control and not checked out) is not written; it counts as saved
	// only when it already holds the value. False, with OutError naming the file and why in the system's words where
	// it can tell (read-only, no space left on the disk, a read-only file system, permission denied). The object's
	// value is left as it is either way.
	TESSARONCORE_API bool SaveStringSetting(UObject* Settings, const TCHAR* PropertyName, FString& OutError);
}
