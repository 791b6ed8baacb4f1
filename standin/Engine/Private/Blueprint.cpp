// Blueprints: graphs, variables and the generated class, and how a Blueprint keeps them in its package file.
// Graphs, nodes and the generated class are rebuilt from the Blueprint's own data on load (transient
// objects), as the engine rebuilds a Blueprint's class when it compiles.
#include "EdGraph/EdGraph.h"
#include "Engine/Blueprint.h"
#include "Engine/BlueprintGeneratedClass.h"

#include "Dom/JsonObject.h"
#include "StandIn/PackageFiles.h"
#include "StandIn/Reflection.h"
#include "UObject/Class.h"
#include "UObject/UnrealType.h"
#include "UObject/UObjectGlobals.h"

STANDIN_BEGIN_CLASS(UBlueprint, UObject, "/Script/Engine")
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UBlueprintGeneratedClass, UClass, "/Script/Engine")
STANDIN_END_CLASS()

UFunction* UBlueprintGeneratedClass::StandInAddFunction(FName FunctionName)
{
	UFunction* Function = NewObject<UFunction>(this, FunctionName, RF_Public | RF_Transient);
	if (Function == nullptr)
	{
		return nullptr;
	}
	UField** Tail = &Children;
	while (*Tail)
	{
		Tail = &(*Tail)->Next;
	}
	*Tail = Function;
	AddFunctionToFunctionMap(Function, FunctionName);
	return Function;
}

namespace BlueprintPackageData
{
	UClass* FindClass(const FString& Path)
	{
		return Path.IsEmpty() ? nullptr : Cast<UClass>(StaticFindObject(UClass::StaticClass(), nullptr, *Path));
	}

	TSharedPtr<FJsonObject> SavePinType(const FEdGraphPinType& Type)
	{
		TSharedPtr<FJsonObject> Object = MakeShared<FJsonObject>();
		Object->SetStringField(TEXT("category"), Type.PinCategory.IsNone() ? FString() : Type.PinCategory.ToString());
		Object->SetStringField(TEXT("subcategory"), Type.PinSubCategory.IsNone() ? FString() : Type.PinSubCategory.ToString());
		Object->SetStringField(TEXT("object"), Type.PinSubCategoryObject.IsValid() ? Type.PinSubCategoryObject->GetPathName() : FString());
		Object->SetNumberField(TEXT("container"), static_cast<int32>(Type.ContainerType));
		return Object;
	}

	FEdGraphPinType LoadPinType(const FJsonObject& Object)
	{
		FEdGraphPinType Type;
		const FString Category = Object.GetStringField(TEXT("category"));
		const FString SubCategory = Object.GetStringField(TEXT("subcategory"));
		Type.PinCategory = Category.IsEmpty() ? NAME_None : FName(*Category);
		Type.PinSubCategory = SubCategory.IsEmpty() ? NAME_None : FName(*SubCategory);
		const FString ObjectPath = Object.GetStringField(TEXT("object"));
		if (!ObjectPath.IsEmpty())
		{
			Type.PinSubCategoryObject = StaticFindObject(UObject::StaticClass(), nullptr, *ObjectPath);
		}
		Type.ContainerType = static_cast<EPinContainerType>(static_cast<int32>(Object.GetNumberField(TEXT("container"))));
		return Type;
	}

	TSharedPtr<FJsonValue> SaveNode(const UEdGraphNode& Node)
	{
		TSharedPtr<FJsonObject> Object = MakeShared<FJsonObject>();
		Object->SetStringField(TEXT("class"), Node.GetClass()->GetPathName());
		Object->SetStringField(TEXT("name"), Node.GetName());
		// The node kinds' own reflected members (a custom event's function name ...).
		TSharedPtr<FJsonObject> Properties = MakeShared<FJsonObject>();
		for (TFieldIterator<FProperty> It(Node.GetClass()); It; ++It)
		{
			FString Text;
			const void* Value = It->ContainerPtrToValuePtr<void>(&Node);
			It->ExportTextItem_Direct(Text, Value, Value, const_cast<UEdGraphNode*>(&Node), PPF_None);
			Properties->SetStringField(It->GetName(), Text);
		}
		Object->SetObjectField(TEXT("properties"), Properties);
		TArray<TSharedPtr<FJsonValue>> Pins;
		for (const UEdGraphPin* Pin : Node.Pins)
		{
			if (!Pin)
			{
				continue;
			}
			TSharedPtr<FJsonObject> PinObject = MakeShared<FJsonObject>();
			PinObject->SetStringField(TEXT("name"), Pin->PinName.ToString());
			PinObject->SetStringField(TEXT("direction"), Pin->Direction == EGPD_Output ? TEXT("out") : TEXT("in"));
			PinObject->SetBoolField(TEXT("hidden"), Pin->bHidden);
			PinObject->SetObjectField(TEXT("type"), SavePinType(Pin->PinType));
			Pins.Add(MakeShared<FJsonValueObject>(PinObject));
		}
		Object->SetArrayField(TEXT("pins"), Pins);
		return MakeShared<FJsonValueObject>(Object);
	}

	TArray<TSharedPtr<FJsonValue>> SaveGraphs(const TArray<UEdGraph*>& Graphs)
	{
		TArray<TSharedPtr<FJsonValue>> Out;
		for (const UEdGraph* Graph : Graphs)
		{
			if (!Graph)
			{
				continue;
			}
			TSharedPtr<FJsonObject> Object = MakeShared<FJsonObject>();
			Object->SetStringField(TEXT("name"), Graph->GetName());
			TArray<TSharedPtr<FJsonValue>> Nodes;
			for (const UEdGraphNode* Node : Graph->Nodes)
			{
				if (Node)
				{
					Nodes.Add(SaveNode(*Node));
				}
			}
			Object->SetArrayField(TEXT("nodes"), Nodes);
			Out.Add(MakeShared<FJsonValueObject>(Object));
		}
		return Out;
	}

	bool LoadGraphs(UBlueprint& Blueprint, const FJsonObject& Data, const TCHAR* Field, TArray<UEdGraph*>& OutGraphs, FString& OutError)
	{
		const TArray<TSharedPtr<FJsonValue>>* Graphs = nullptr;
		if (!Data.TryGetArrayField(Field, Graphs))
		{
			return true;
		}
		for (const TSharedPtr<FJsonValue>& GraphValue : *Graphs)
		{
			const TSharedPtr<FJsonObject> GraphObject = GraphValue->AsObject();
			if (!GraphObject.IsValid())
			{
				OutError = TEXT("a graph is not an object");
				return false;
			}
			UEdGraph* Graph = NewObject<UEdGraph>(&Blueprint, FName(*GraphObject->GetStringField(TEXT("name"))), RF_Transient);
			OutGraphs.Add(Graph);
			const TArray<TSharedPtr<FJsonValue>>* Nodes = nullptr;
			if (!GraphObject->TryGetArrayField(TEXT("nodes"), Nodes))
			{
				continue;
			}
			for (const TSharedPtr<FJsonValue>& NodeValue : *Nodes)
			{
				const TSharedPtr<FJsonObject> NodeObject = NodeValue->AsObject();
				UClass* NodeClass = NodeObject.IsValid() ? FindClass(NodeObject->GetStringField(TEXT("class"))) : nullptr;
				if (!NodeClass || !NodeClass->IsChildOf(UEdGraphNode::StaticClass()))
				{
					// A node kind this build does not have is left out, as the engine drops unknown nodes.
					continue;
				}
				UEdGraphNode* Node = NewObject<UEdGraphNode>(Graph, NodeClass, FName(*NodeObject->GetStringField(TEXT("name"))), RF_Transient);
				const TSharedPtr<FJsonObject>* Properties = nullptr;
				if (NodeObject->TryGetObjectField(TEXT("properties"), Properties))
				{
					for (TFieldIterator<FProperty> It(NodeClass); It; ++It)
					{
						FString Text;
						if ((*Properties)->TryGetStringField(It->GetName(), Text))
						{
							It->ImportText_Direct(*Text, It->ContainerPtrToValuePtr<void>(Node), Node, PPF_None);
						}
					}
				}
				const TArray<TSharedPtr<FJsonValue>>* Pins = nullptr;
				if (NodeObject->TryGetArrayField(TEXT("pins"), Pins))
				{
					for (const TSharedPtr<FJsonValue>& PinValue : *Pins)
					{
						const TSharedPtr<FJsonObject> PinObject = PinValue->AsObject();
						if (!PinObject.IsValid())
						{
							continue;
						}
						const TSharedPtr<FJsonObject>* TypeObject = nullptr;
						const FEdGraphPinType Type = PinObject->TryGetObjectField(TEXT("type"), TypeObject) ? LoadPinType(**TypeObject) : FEdGraphPinType();
						UEdGraphPin* Pin = Node->CreatePin(PinObject->GetStringField(TEXT("direction")) == TEXT("out") ? EGPD_Output : EGPD_Input,
							Type.PinCategory, FName(*PinObject->GetStringField(TEXT("name"))));
						Pin->PinType = Type;
						Pin->bHidden = PinObject->GetBoolField(TEXT("hidden"));
					}
				}
				Graph->AddNode(Node);
			}
		}
		return true;
	}

	TSharedPtr<FJsonObject> Save(const UObject& Object)
	{
		const UBlueprint& Blueprint = static_cast<const UBlueprint&>(Object);
		TSharedPtr<FJsonObject> Data = MakeShared<FJsonObject>();
		Data->SetStringField(TEXT("parent_class"), Blueprint.ParentClass ? Blueprint.ParentClass->GetPathName() : FString());
		Data->SetArrayField(TEXT("function_graphs"), SaveGraphs(Blueprint.FunctionGraphs));
		Data->SetArrayField(TEXT("ubergraph_pages"), SaveGraphs(Blueprint.UbergraphPages));
		TArray<TSharedPtr<FJsonValue>> Variables;
		for (const FBPVariableDescription& Variable : Blueprint.NewVariables)
		{
			TSharedPtr<FJsonObject> VariableObject = MakeShared<FJsonObject>();
			VariableObject->SetStringField(TEXT("name"), Variable.VarName.ToString());
			VariableObject->SetStringField(TEXT("guid"), Variable.VarGuid.ToString());
			VariableObject->SetObjectField(TEXT("type"), SavePinType(Variable.VarType));
			Variables.Add(MakeShared<FJsonValueObject>(VariableObject));
		}
		Data->SetArrayField(TEXT("variables"), Variables);
		if (Blueprint.GeneratedClass)
		{
			TSharedPtr<FJsonObject> ClassObject = MakeShared<FJsonObject>();
			ClassObject->SetStringField(TEXT("name"), Blueprint.GeneratedClass->GetName());
			TArray<TSharedPtr<FJsonValue>> Functions;
			for (TFieldIterator<UFunction> It(Blueprint.GeneratedClass, EFieldIteratorFlags::ExcludeSuper); It; ++It)
			{
				Functions.Add(MakeShared<FJsonValueString>(It->GetName()));
			}
			ClassObject->SetArrayField(TEXT("functions"), Functions);
			Data->SetObjectField(TEXT("generated_class"), ClassObject);
		}
		return Data;
	}

	bool Load(UObject& Object, const FJsonObject& Data, FString& OutError)
	{
		UBlueprint& Blueprint = static_cast<UBlueprint&>(Object);
		Blueprint.ParentClass = FindClass(Data.GetStringField(TEXT("parent_class")));
		if (!LoadGraphs(Blueprint, Data, TEXT("function_graphs"), Blueprint.FunctionGraphs, OutError)
			|| !LoadGraphs(Blueprint, Data, TEXT("ubergraph_pages"), Blueprint.UbergraphPages, OutError))
		{
			return false;
		}
		const TArray<TSharedPtr<FJsonValue>>* Variables = nullptr;
		if (Data.TryGetArrayField(TEXT("variables"), Variables))
		{
			for (const TSharedPtr<FJsonValue>& Value : *Variables)
			{
				const TSharedPtr<FJsonObject> VariableObject = Value->AsObject();
				if (!VariableObject.IsValid())
				{
					continue;
				}
				FBPVariableDescription& Variable = Blueprint.NewVariables.AddDefaulted_GetRef();
				Variable.VarName = FName(*VariableObject->GetStringField(TEXT("name")));
				FGuid::Parse(VariableObject->GetStringField(TEXT("guid")), Variable.VarGuid);
				const TSharedPtr<FJsonObject>* TypeObject = nullptr;
				if (VariableObject->TryGetObjectField(TEXT("type"), TypeObject))
				{
					Variable.VarType = LoadPinType(**TypeObject);
				}
			}
		}
		const TSharedPtr<FJsonObject>* ClassObject = nullptr;
		if (Data.TryGetObjectField(TEXT("generated_class"), ClassObject))
		{
			UBlueprintGeneratedClass* Class = NewObject<UBlueprintGeneratedClass>(&Blueprint,
				FName(*(*ClassObject)->GetStringField(TEXT("name"))), RF_Public | RF_Transient);
			Class->SetSuperStruct(Blueprint.ParentClass ? Blueprint.ParentClass : UObject::StaticClass());
			const TArray<TSharedPtr<FJsonValue>>* Functions = nullptr;
			if ((*ClassObject)->TryGetArrayField(TEXT("functions"), Functions))
			{
				for (const TSharedPtr<FJsonValue>& Function : *Functions)
				{
					Class->StandInAddFunction(FName(*Function->AsString()));
				}
			}
			Blueprint.GeneratedClass = Class;
		}
		return true;
	}

	const StandIn::Reflection::FAutoRegister AutoRegisterBlueprintData([] {
		StandIn::RegisterObjectData(UBlueprint::StaticClass(), {&Save, &Load});
	});
}

void UBlueprint::AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector)
{
	UBlueprint* This = static_cast<UBlueprint*>(InThis);
	Collector.AddReferencedObjects(This->FunctionGraphs, This);
	Collector.AddReferencedObjects(This->UbergraphPages, This);
	UObject::AddReferencedObjects(InThis, Collector);
}
