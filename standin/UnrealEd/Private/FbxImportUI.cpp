// UFbxImportUI and its animation options: registration (no saved properties: they live in transient tasks).
#include "Factories/FbxImportUI.h"

#include "StandIn/Reflection.h"
#include "UObject/UObjectGlobals.h"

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

void UFbxImportUI::AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector)
{
	UFbxImportUI* This = static_cast<UFbxImportUI*>(InThis);
	Collector.AddReferencedObject(This->AnimSequenceImportData, This);
	UObject::AddReferencedObjects(InThis, Collector);
}
