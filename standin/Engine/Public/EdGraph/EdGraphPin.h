// Stand-in for the engine's EdGraph/EdGraphPin.h: one pin of an editor graph node (not an object; its node owns it).
#pragma once

#include "CoreMinimal.h"
#include "Misc/Guid.h"
#include "UObject/WeakObjectPtrTemplates.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif

class UEdGraphNode;

enum EEdGraphPinDirection
{
	EGPD_Input,
	EGPD_Output,
	EGPD_MAX,
};

enum class EPinContainerType : uint8
{
	None,
	Array,
	Set,
	Map,
};

// What a pin carries: a category ("int", "object", "exec" ...), a sub-category and the class or struct it names.
struct FEdGraphPinType
{
	FEdGraphPinType() = default;
	FEdGraphPinType(FName InPinCategory, FName InPinSubCategory, UObject* InPinSubCategoryObject, EPinContainerType InPinContainerType)
		: PinCategory(InPinCategory), PinSubCategory(InPinSubCategory), PinSubCategoryObject(InPinSubCategoryObject), ContainerType(InPinContainerType) {}

	FName PinCategory;
	FName PinSubCategory;
	TWeakObjectPtr<UObject> PinSubCategoryObject;
	EPinContainerType ContainerType = EPinContainerType::None;

	bool IsContainer() const { return ContainerType != EPinContainerType::None; }
	bool IsArray() const { return ContainerType == EPinContainerType::Array; }
};

class ENGINE_API UEdGraphPin
{
public:
	// A new pin of the node; the caller adds it to the node's Pins (UEdGraphNode::CreatePin does both).
	static UEdGraphPin* CreatePin(UEdGraphNode* InOwningNode);

	UEdGraphNode* GetOwningNode() const { return OwningNode; }

	FGuid PinId;
	FName PinName;
	EEdGraphPinDirection Direction = EGPD_Input;
	FEdGraphPinType PinType;
	// Hidden pins are not shown on the node.
	uint8 bHidden : 1;
	// Advanced pins are shown only while the node's advanced view is expanded.
	uint8 bAdvancedView : 1;

private:
	explicit UEdGraphPin(UEdGraphNode* InOwningNode)
		: bHidden(false)
		, bAdvancedView(false)
		, OwningNode(InOwningNode)
	{
	}

	UEdGraphNode* OwningNode;
};
