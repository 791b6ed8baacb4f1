// Registration of the FVector and FRotator structs.
#include "StandIn/MathStructures.h"

#include "StandIn/Reflection.h"

#include <cstddef>

namespace
{
	constexpr EPropertyFlags MemberFlags = (EPropertyFlags)(CPF_Edit | CPF_BlueprintVisible);

	void DescribeVector(StandIn::Reflection::FTypeBuilder& Builder)
	{
		Builder.AddMember<double>("X", (int32)offsetof(FVector, X), MemberFlags, {"Category=Vector"});
		Builder.AddMember<double>("Y", (int32)offsetof(FVector, Y), MemberFlags, {"Category=Vector"});
		Builder.AddMember<double>("Z", (int32)offsetof(FVector, Z), MemberFlags, {"Category=Vector"});
	}

	void DescribeRotator(StandIn::Reflection::FTypeBuilder& Builder)
	{
		Builder.AddMember<double>("Pitch", (int32)offsetof(FRotator, Pitch), MemberFlags, {"Category=Rotator"});
		Builder.AddMember<double>("Yaw", (int32)offsetof(FRotator, Yaw), MemberFlags, {"Category=Rotator"});
		Builder.AddMember<double>("Roll", (int32)offsetof(FRotator, Roll), MemberFlags, {"Category=Rotator"});
	}
}

UScriptStruct* TBaseStructure<FVector>::Get()
{
	static UScriptStruct* const Struct = StandIn::Reflection::BuildStruct(TEXT("FVector"), TEXT("/Script/CoreUObject"),
		StandIn::Reflection::GetStructOps<FVector>(), &DescribeVector);
	return Struct;
}

UScriptStruct* TBaseStructure<FRotator>::Get()
{
	static UScriptStruct* const Struct = StandIn::Reflection::BuildStruct(TEXT("FRotator"), TEXT("/Script/CoreUObject"),
		StandIn::Reflection::GetStructOps<FRotator>(), &DescribeRotator);
	return Struct;
}

static const StandIn::Reflection::FAutoRegister StandInAutoRegister_MathStructures([] {
	TBaseStructure<FVector>::Get();
	TBaseStructure<FRotator>::Get();
});
