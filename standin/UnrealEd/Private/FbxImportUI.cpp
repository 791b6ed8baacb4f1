// UFbxImportUI and its animation options: registration (no saved properties: they live in transient tasks).
#include "Factories/FbxImportUI.h"

#include "StandIn/Reflection.h"

STANDIN_BEGIN_CLASS(UFbxAnimSequenceImportData, UObject, "/Script/UnrealEd")
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UFbxImportUI, UObject, "/Script/UnrealEd")
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()

UFbxImportUI::UFbxImportUI()
{
	AnimSequenceImportData = CreateDefaultSubobject<UFbxAnimSequenceImportData>(TEXT("AnimSequenceImportData"));
}
