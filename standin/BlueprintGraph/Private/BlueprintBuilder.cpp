#include "StandIn/BlueprintBuilder.h"

#include "EdGraph/EdGraph.h"
#include "EdGraphSchema_K2.h"
#include "Engine/Blueprint.h"
#include "Engine/BlueprintGeneratedClass.h"
#include "K2Node_CustomEvent.h"
#include "K2Node_FunctionEntry.h"
#include "UObject/UObjectGlobals.h"

namespace StandIn::Blueprints
{
	FEdGraphPinType PinType(FName Category, UObject* SubCategoryObject, FName SubCategory)
	{
		return FEdGraphPinType(Category, SubCategory, SubCategoryObject, EPinContainerType::None);
	}

	UBlueprint* MakeBlueprint(UObject* Outer, FName Name, UClass* ParentClass, EObjectFlags Flags)
	{
		UBlueprint* Blueprint = NewObject<UBlueprint>(Outer, Name, Flags);
		Blueprint->ParentClass = ParentClass;
		UBlueprintGeneratedClass* Class = NewObject<UBlueprintGeneratedClass>(Blueprint, FName(*(Name.ToString() + TEXT("_C"))), RF_Public | RF_Transient);
		Class->SetSuperStruct(ParentClass ? ParentClass : UObject::StaticClass());
		Blueprint->GeneratedClass = Class;
		return Blueprint;
	}

	void AddGeneratedFunction(UBlueprint* Blueprint, FName Name)
	{
		UBlueprintGeneratedClass* Class = Cast<UBlueprintGeneratedClass>(Blueprint->GeneratedClass);
		// Function names ignore letter case: a second "FIRE" beside "Fire" is the same function.
		if (Class && !Class->FindFunctionByName(Name, EIncludeSuperFlag::ExcludeSuper))
		{
			Class->StandInAddFunction(Name);
		}
	}

	void AddParams(UEdGraphNode* Node, const TArray<FParam>& Params)
	{
		Node->CreatePin(EGPD_Output, UEdGraphSchema_K2::PC_Exec, UEdGraphSchema_K2::PN_Then);
		for (const FParam& Param : Params)
		{
			UEdGraphPin* Pin = Node->CreatePin(EGPD_Output, Param.Type.PinCategory, Param.Name);
			Pin->PinType = Param.Type;
			Pin->bHidden = Param.bHidden;
		}
	}

	UEdGraph* AddFunction(UBlueprint* Blueprint, FName Name, const TArray<FParam>& Params, bool bWithEntryNode)
	{
		UEdGraph* Graph = NewObject<UEdGraph>(Blueprint, Name, RF_Transient);
		if (bWithEntryNode)
		{
			UK2Node_FunctionEntry* Entry = NewObject<UK2Node_FunctionEntry>(Graph, NAME_None, RF_Transient);
			AddParams(Entry, Params);
			Graph->AddNode(Entry);
		}
		Blueprint->FunctionGraphs.Add(Graph);
		AddGeneratedFunction(Blueprint, Name);
		return Graph;
	}

	UK2Node_CustomEvent* AddCustomEvent(UBlueprint* Blueprint, FName FunctionName, const TArray<FParam>& Params)
	{
		if (Blueprint->UbergraphPages.Num() == 0)
		{
			Blueprint->UbergraphPages.Add(NewObject<UEdGraph>(Blueprint, FName(TEXT("EventGraph")), RF_Transient));
		}
		UEdGraph* Graph = Blueprint->UbergraphPages[0];
		UK2Node_CustomEvent* Event = NewObject<UK2Node_CustomEvent>(Graph, NAME_None, RF_Transient);
		Event->CustomFunctionName = FunctionName;
		AddParams(Event, Params);
		Graph->AddNode(Event);
		AddGeneratedFunction(Blueprint, FunctionName);
		return Event;
	}

	void AddVariable(UBlueprint* Blueprint, FName Name, const FEdGraphPinType& Type)
	{
		FBPVariableDescription& Variable = Blueprint->NewVariables.AddDefaulted_GetRef();
		Variable.VarName = Name;
		Variable.VarGuid = FGuid::NewGuid();
		Variable.VarType = Type;
		Variable.FriendlyName = Name.ToString();
	}
}
