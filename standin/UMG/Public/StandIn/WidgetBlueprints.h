// Stand-in only: widget blueprint classes made at run time (what the widget blueprint compiler would make).
#pragma once

#include "Blueprint/WidgetBlueprintGeneratedClass.h"
#include "CoreMinimal.h"

namespace StandIn
{
	// A generated class <Name>_C of the parent (a user widget class) inside Outer; its instances are built
	// as the parent's and report this class.
	UMG_API UWidgetBlueprintGeneratedClass* MakeWidgetBlueprintClass(UObject* Outer, const FString& Name, UClass* ParentClass);
}
