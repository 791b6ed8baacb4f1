#pragma once

#include "CoreMinimal.h"

class UExporter;
class UObject;

namespace Tessaron
{
	// Runs one export task with no prompts: automated, replacing identical files, not selected-only, no file
	// archive. True when the exporter reported success.
	bool RunUnattendedExportTask(UObject* Asset, UExporter* Exporter, const FString& Filename);
}
