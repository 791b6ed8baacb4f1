// Registration and behaviour of the property writer tests' classes.
#include "WriterTestTypes.h"

#include "StandIn/Reflection.h"
#include "UObject/UnrealType.h"

STANDIN_BEGIN_CLASS(UWriterProbe, UObject, "/Script/EditingTests")
	STANDIN_PROPERTY(Count, CPF_Edit);
	STANDIN_PROPERTY(Small, CPF_Edit);
	STANDIN_PROPERTY(Items, CPF_Edit);
	STANDIN_PROPERTY(ActorRef, CPF_Edit);
	STANDIN_PROPERTY(Weights, CPF_Edit);
	STANDIN_PROPERTY(SecretPin, CPF_Edit, "PasswordField=true");
	// Carries the same metadata key as SecretPin but with the value false, so a check for the
	// key's presence alone would treat the two alike.
	STANDIN_PROPERTY(Motto, CPF_Edit, "PasswordField=false");
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UWriterProbeLamp, UActorComponent, "/Script/EditingTests")
	STANDIN_PROPERTY(Intensity, CPF_Edit);
	STANDIN_PROPERTY(Tint, CPF_Edit);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(AWriterProbeActor, AActor, "/Script/EditingTests")
	STANDIN_PROPERTY(Health, CPF_Edit);
	STANDIN_PROPERTY(Target, CPF_Edit);
	STANDIN_PROPERTY(SoftTarget, CPF_Edit);
	// CPF_EditConst makes the component reference itself read-only, while properties inside the
	// component keep their own flags: Lamp's Intensity has plain CPF_Edit.
	STANDIN_PROPERTY(Body, CPF_Edit | CPF_EditConst | CPF_InstancedReference | CPF_ExportObject);
	STANDIN_PROPERTY(Lamp, CPF_Edit | CPF_EditConst | CPF_InstancedReference | CPF_ExportObject);
STANDIN_END_CLASS()

bool UWriterProbe::Modify(bool bAlwaysMarkDirty)
{
	// Logged before the base call, so Calls keeps the order in which the hooks were entered,
	// whatever the base returns.
	Calls.Add(TEXT("modify"));
	return UObject::Modify(bAlwaysMarkDirty);
}

void UWriterProbe::PreEditChange(FProperty* PropertyAboutToChange)
{
	// A null property is accepted and logged as "pre:None".
	Calls.Add(TEXT("pre:") + (PropertyAboutToChange ? PropertyAboutToChange->GetName() : FString(TEXT("None"))));
	UObject::PreEditChange(PropertyAboutToChange);
}

void UWriterProbe::PostEditChangeProperty(FPropertyChangedEvent& PropertyChangedEvent)
{
	// Property, member and change type share one entry: a ValueSet event naming Count for both
	// gives "post:Count/Count/ValueSet".
	Calls.Add(FString::Printf(TEXT("post:%s/%s/%s"), *PropertyChangedEvent.GetPropertyName().ToString(),
		*PropertyChangedEvent.GetMemberPropertyName().ToString(),
		PropertyChangedEvent.ChangeType == EPropertyChangeType::ValueSet ? TEXT("ValueSet") : TEXT("other")));
	UObject::PostEditChangeProperty(PropertyChangedEvent);
}

AWriterProbeActor::AWriterProbeActor()
{
	// Default subobjects can only be created inside a constructor.
	Body = CreateDefaultSubobject<UStaticMeshComponent>(TEXT("Body"));
	Lamp = CreateDefaultSubobject<UWriterProbeLamp>(TEXT("Lamp"));
	RootComponent = Body;
}
