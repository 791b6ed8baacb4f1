// The core math structs, gameplay tags and input keys: their values, text forms and reflection.
#include "os_test_helpers.h"
#include "GameplayTagsManager.h"
#include "InputCoreTypes.h"
#include "ReflectionFixture.h"
#include "StandIn/StringInterop.h"
#include "UObject/UnrealType.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using OsTest::U8;

namespace
{
}

TEST(EngineStructs, RotatorsAndQuaternionsConvertBothWays)
{
	for (const FRotator& Rotator : std::vector<FRotator>{{0, 90, 0}, {30, -45, 10}, {-60, 170, -120}, {89, 0, 0}})
	{
		SCOPED_TRACE(U8(Rotator.ToString()));
		const FQuat Quat = Rotator.Quaternion();
		EXPECT_NEAR(Quat.Size(), 1.0, 1e-9);
		EXPECT_TRUE(Quat.Rotator().Equals(Rotator, 1e-6));
	}
	const FQuat Yaw90 = FRotator(0, 90, 0).Quaternion();
	EXPECT_NEAR(Yaw90.Z, 0.70710678, 1e-8);
	EXPECT_NEAR(Yaw90.W, 0.70710678, 1e-8);
	EXPECT_TRUE(Yaw90.RotateVector(FVector(1, 0, 0)).Equals(FVector(0, 1, 0), 1e-9)) << "yaw turns X towards Y";
}

TEST(EngineStructs, TextFormsMatchTheEngine)
{
	EXPECT_EQ(U8(FVector(1, 2.5, -3).ToString()), "X=1.000 Y=2.500 Z=-3.000");
	EXPECT_EQ(U8(FVector2D(1, 2).ToString()), "X=1.000 Y=2.000");
	EXPECT_EQ(U8(FRotator(10, 20, 30).ToString()), "P=10.000000 Y=20.000000 R=30.000000");
	EXPECT_EQ(U8(FQuat::Identity.ToString()), "X=0.000000000 Y=0.000000000 Z=0.000000000 W=1.000000000");
	EXPECT_EQ(U8(FTransform(FRotator(0, 90, 0), FVector(1, 2, 3), FVector(2, 2, 2)).ToString()),
		"1.000000,2.000000,3.000000|0.000000,90.000000,-0.000000|2.000000,2.000000,2.000000")
		<< "the roll comes back from the quaternion as -0, printed as the engine prints it";
	EXPECT_EQ(U8(FLinearColor(1, 0, 0).ToString()), "(R=1.000000,G=0.000000,B=0.000000,A=1.000000)");
	EXPECT_EQ(U8(FColor(255, 128, 0).ToString()), "(R=255,G=128,B=0,A=255)");
	EXPECT_EQ(U8(FBox(FVector(0, 0, 0), FVector(1, 1, 1)).ToString()), "IsValid=true, Min=(X=0.000 Y=0.000 Z=0.000), Max=(X=1.000 Y=1.000 Z=1.000)");
	EXPECT_EQ(FTransform().GetScale3D(), FVector(1, 1, 1));
}

TEST(EngineStructs, LinearColoursConvertToSrgbBytes)
{
	struct FCase
	{
		FLinearColor Linear;
		FColor Expected;
	};
	for (const FCase& Case : std::vector<FCase>{
			 {FLinearColor(1, 0, 0), FColor(255, 0, 0, 255)},
			 {FLinearColor(0.5f, 0.5f, 0.5f, 0.5f), FColor(188, 188, 188, 127)},
			 {FLinearColor(2, -1, 0.0031308f, 1), FColor(255, 0, 10, 255)},
		 })
	{
		EXPECT_EQ(Case.Linear.ToFColorSRGB(), Case.Expected) << U8(Case.Linear.ToString());
	}
	EXPECT_TRUE(FLinearColor(FColor(188, 188, 188, 255)).Equals(FLinearColor(0.5029f, 0.5029f, 0.5029f, 1), 0.001f));
}

TEST(EngineStructs, StructsAreRegisteredByTheirEngineNames)
{
	struct FCase
	{
		UScriptStruct* Struct;
		const char* Path;
		const char* Members;
	};
	for (const FCase& Case : std::vector<FCase>{
			 {TBaseStructure<FVector>::Get(), "/Script/CoreUObject.Vector", "X,Y,Z"},
			 {TBaseStructure<FVector3f>::Get(), "/Script/CoreUObject.Vector3f", "X,Y,Z"},
			 {TBaseStructure<FRotator>::Get(), "/Script/CoreUObject.Rotator", "Pitch,Yaw,Roll"},
			 {TBaseStructure<FTransform>::Get(), "/Script/CoreUObject.Transform", "Rotation,Translation,Scale3D"},
			 {TBaseStructure<FColor>::Get(), "/Script/CoreUObject.Color", "B,G,R,A"},
			 {TBaseStructure<FBox>::Get(), "/Script/CoreUObject.Box", "Min,Max,IsValid"},
			 {TBaseStructure<FSoftObjectPath>::Get(), "/Script/CoreUObject.SoftObjectPath", "AssetPath,SubPathString"},
			 {FGameplayTag::StaticStruct(), "/Script/GameplayTags.GameplayTag", "TagName"},
			 {FGameplayTagContainer::StaticStruct(), "/Script/GameplayTags.GameplayTagContainer", "GameplayTags,ParentTags"},
			 {FKey::StaticStruct(), "/Script/InputCore.Key", "KeyName"},
			 {FInstancedStruct::StaticStruct(), "/Script/CoreUObject.InstancedStruct", ""},
		 })
	{
		SCOPED_TRACE(Case.Path);
		ASSERT_NE(Case.Struct, nullptr);
		EXPECT_EQ(U8(Case.Struct->GetPathName()), Case.Path);
		TArray<FString> Members;
		for (TFieldIterator<FProperty> It(Case.Struct); It; ++It)
		{
			Members.Add(It->GetName());
		}
		EXPECT_EQ(U8(FString::Join(Members, TEXT(","))), Case.Members);
	}
	EXPECT_EQ(U8(TBaseStructure<FVector>::Get()->GetStructCPPName()), "FVector");
	EXPECT_TRUE(TBaseStructure<FVector>::Get()->StructFlags & STRUCT_Atomic);
	EXPECT_FALSE(FTessaronFixtureInner::StaticStruct()->StructFlags & STRUCT_Atomic);
}

TEST(GameplayTags, TagsAreRegisteredWithTheirParents)
{
	TessaronFixture::RegisterGameplayTags();
	const FGameplayTag Attack = FGameplayTag::RequestGameplayTag(TEXT("Fixture.Ability.Attack"));
	ASSERT_TRUE(Attack.IsValid());
	EXPECT_TRUE(FGameplayTag::RequestGameplayTag(TEXT("Fixture.Ability"), false).IsValid()) << "parents are registered too";
	EXPECT_EQ(FGameplayTag::RequestGameplayTag(TEXT("fixture.ability.attack")), Attack) << "names compare without case";
	EXPECT_FALSE(FGameplayTag::RequestGameplayTag(TEXT("Fixture.Nope"), false).IsValid());
	EXPECT_TRUE(Attack.MatchesTag(FGameplayTag::RequestGameplayTag(TEXT("Fixture.Ability"))));
	EXPECT_FALSE(FGameplayTag::RequestGameplayTag(TEXT("Fixture.Ability")).MatchesTag(Attack));
	EXPECT_EQ(U8(UGameplayTagsManager::Get().GetTagDevComment(Attack)), "Hits something");
	EXPECT_FALSE(UGameplayTagsManager::Get().AddNativeGameplayTag(TEXT("Bad Tag")).IsValid());
	EXPECT_FALSE(UGameplayTagsManager::Get().AddNativeGameplayTag(TEXT("Bad..Tag")).IsValid());

	FGameplayTagContainer Container(Attack);
	Container.AddTag(FGameplayTag::RequestGameplayTag(TEXT("Fixture.Status.Burning")));
	Container.AddTag(Attack);
	EXPECT_EQ(Container.Num(), 2);
	EXPECT_TRUE(Container.HasTag(FGameplayTag::RequestGameplayTag(TEXT("Fixture.Status"))));
	EXPECT_FALSE(Container.HasTagExact(FGameplayTag::RequestGameplayTag(TEXT("Fixture.Status"))));
	EXPECT_EQ(U8(Container.ToStringSimple()), "Fixture.Ability.Attack, Fixture.Status.Burning");
	Container.RemoveTag(Attack);
	EXPECT_FALSE(Container.HasTag(FGameplayTag::RequestGameplayTag(TEXT("Fixture.Ability"))));
	EXPECT_EQ(U8(Container.ToString()), "(GameplayTags=((TagName=\"Fixture.Status.Burning\")),ParentTags=((TagName=\"Fixture.Status\"),(TagName=\"Fixture\")))");
}

TEST(InputKeys, KeysAreKnownByName)
{
	EXPECT_TRUE(EKeys::SpaceBar.IsValid());
	EXPECT_EQ(FKey(TEXT("SpaceBar")), EKeys::SpaceBar);
	EXPECT_FALSE(FKey(TEXT("NoSuchKey")).IsValid());
	EXPECT_TRUE(EKeys::LeftMouseButton.IsMouseButton());
	EXPECT_TRUE(EKeys::Gamepad_FaceButton_Bottom.IsGamepadKey());
	EXPECT_TRUE(EKeys::LeftShift.IsModifierKey());
	EXPECT_EQ(U8(EKeys::SpaceBar.GetDisplayName().ToString()), "Space Bar");
	FKey Key;
	const TCHAR* Buffer = TEXT("\"Enter\"");
	ASSERT_TRUE(Key.ImportTextItem(Buffer, PPF_None, nullptr, nullptr));
	EXPECT_EQ(Key, EKeys::Enter);
	EXPECT_TRUE(Key.IsValid());
}
