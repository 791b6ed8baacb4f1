// Editor graphs, their nodes and pins, and their registration.
#include "EdGraph/EdGraph.h"

#include "StandIn/Reflection.h"
#include "UObject/UObjectGlobals.h"

STANDIN_BEGIN_CLASS(UEdGraphNode, UObject, "/Script/Engine")
	STANDIN_PROPERTY(NodePosX, CPF_None, "Category=Node");
	STANDIN_PROPERTY(NodePosY, CPF_None, "Category=Node");
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UEdGraph, UObject, "/Script/Engine")
	// Its members are not reflected in the stand-in.
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()

UEdGraphPin* UEdGraphPin::CreatePin(UEdGraphNode* InOwningNode)
{
	UEdGraphPin* Pin = new UEdGraphPin(InOwningNode);
	Pin->PinId = FGuid::NewGuid();
	return Pin;
}

UEdGraphNode::~UEdGraphNode()
{
	for (UEdGraphPin* Pin : Pins)
	{
		delete Pin;
	}
}

UEdGraphPin* UEdGraphNode::CreatePin(EEdGraphPinDirection Dir, const FName PinCategory, const FName PinName)
{
	UEdGraphPin* Pin = UEdGraphPin::CreatePin(this);
	Pin->Direction = Dir;
	Pin->PinName = PinName;
	Pin->PinType.PinCategory = PinCategory;
	Pins.Add(Pin);
	return Pin;
}

UEdGraphPin* UEdGraphNode::FindPin(const FName PinName) const
{
	for (UEdGraphPin* Pin : Pins)
	{
		if (Pin && Pin->PinName == PinName)
		{
			return Pin;
		}
	}
	return nullptr;
}

UEdGraph* UEdGraphNode::GetGraph() const
{
	return Cast<UEdGraph>(GetOuter());
}

void UEdGraph::AddNode(UEdGraphNode* NodeToAdd, bool bUserAction, bool bSelectNewNode)
{
	if (NodeToAdd)
	{
		if (!NodeToAdd->NodeGuid.IsValid())
		{
			NodeToAdd->CreateNewGuid();
		}
		Nodes.Add(NodeToAdd);
	}
}

bool UEdGraph::RemoveNode(UEdGraphNode* NodeToRemove)
{
	return Nodes.Remove(NodeToRemove) > 0;
}

void UEdGraph::AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector)
{
	UEdGraph* This = static_cast<UEdGraph*>(InThis);
	Collector.AddReferencedObjects(This->Nodes, This);
	UObject::AddReferencedObjects(InThis, Collector);
}
