// Attribute bindings of a widget blueprint class: rows resolved at Construct against a small game (a
// controller possessing a pawn, a player state, tagged actors, each with its own ability system component),
// widgets rewritten through their setters on every attribute change, and Destruct cutting them loose.
#include "AbilitySystemComponent.h"
#include "AbilitySystemInterface.h"
#include "Blueprint/UserWidget.h"
#include "Components/Border.h"
#include "Components/CheckBox.h"
#include "Components/Image.h"
#include "Components/ProgressBar.h"
#include "Components/Slider.h"
#include "Components/TextBlock.h"
#include "Engine/BlueprintGeneratedClass.h"
#include "Engine/World.h"
#include "GameFramework/Pawn.h"
#include "GameFramework/PlayerController.h"
#include "GameFramework/PlayerState.h"
#include "StandIn/LogCapture.h"
#include "Styling/SlateTypes.h"
#include "StandIn/Reflection.h"
#include "StandIn/WidgetBlueprints.h"
#include "TessaronGASAttributeBindingClassExtension.h"
#include "TessaronGASRuntimeLog.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

// The attribute set behind most tests. Rows name it by path through StatsPath, GiveStats fills it
// with starting values, and Set changes it through the owning component.
UCLASS()
class UGasTestStats : public UAttributeSet
{
	GENERATED_BODY()

public:
	UPROPERTY()
	FGameplayAttributeData Health;
	UPROPERTY()
	FGameplayAttributeData MaxHealth;
};

// The reflected path is this package plus the class name without its U prefix, so it has to stay
// in step with StatsPath and the warning texts the tests expect. Both attributes are listed
// because rows and Set look them up by property name.
STANDIN_BEGIN_CLASS(UGasTestStats, UAttributeSet, "/Script/GasTests")
	STANDIN_PROPERTY(Health, CPF_None);
	STANDIN_PROPERTY(MaxHealth, CPF_None);
STANDIN_END_CLASS()

// A second attribute set, for a denominator that lives in another class than the value.
UCLASS()
class UGasTestCaps : public UAttributeSet
{
	GENERATED_BODY()

public:
	// This name must not exist in UGasTestStats: one case of the denominator test relies on
	// HealthCap being absent from the value's class.
	UPROPERTY()
	FGameplayAttributeData HealthCap;
};

STANDIN_BEGIN_CLASS(UGasTestCaps, UAttributeSet, "/Script/GasTests")
	STANDIN_PROPERTY(HealthCap, CPF_None);
STANDIN_END_CLASS()

// An actor that names its component through the ability-system interface (possibly none).
UCLASS()
class AGasTestHero : public AActor, public IAbilitySystemInterface
{
	GENERATED_BODY()

public:
	// Returns null until a test assigns Named. The owner test uses both states: a hero that names
	// nothing is still expected to be read through the component on the actor, and one that names
	// a component is read through that one.
	UAbilitySystemComponent* GetAbilitySystemComponent() const override { return Named; }
	UAbilitySystemComponent* Named = nullptr;
};

STANDIN_BEGIN_CLASS(AGasTestHero, AActor, "/Script/GasTests")
	STANDIN_CLASS_INTERFACE(IAbilitySystemInterface);
STANDIN_END_CLASS()

// A widget whose functions carry the setters' names but take something else: each call counts, so a call
// made with the binding's parameter block shows up.
UCLASS()
class UGasTestOddWidget : public UWidget
{
	GENERATED_BODY()

public:
	// Same size as the float the binding passes, another type.
	void SetValue(int32 InValue) { ++Calls; }
	// Another type and another size than FText.
	void SetText(FString InText) { ++Calls; }
	// One parameter more than the block holds.
	void SetRenderOpacity(float InOpacity, float InFade) { ++Calls; }
	// A return value after the parameter, outside the block.
	bool SetCheckedState(ECheckBoxState InState)
	{
		++Calls;
		return true;
	}

	// Shared by the four setters above, so one check for zero covers whichever setter the row
	// under test aims at.
	int32 Calls = 0;
};

// Registering the functions is what makes them findable by name. Without it the widget would count
// as having no such setter, which is passed over silently, and the signature warnings would never
// be reached.
STANDIN_BEGIN_CLASS(UGasTestOddWidget, UWidget, "/Script/GasTests")
	STANDIN_FUNCTION_PARAMS(SetValue, FUNC_BlueprintCallable | FUNC_Public, ({"InValue"}));
	STANDIN_FUNCTION_PARAMS(SetText, FUNC_BlueprintCallable | FUNC_Public, ({"InText"}));
	STANDIN_FUNCTION_PARAMS(SetRenderOpacity, FUNC_BlueprintCallable | FUNC_Public, ({"InOpacity", "InFade"}));
	STANDIN_FUNCTION_PARAMS(SetCheckedState, FUNC_BlueprintCallable | FUNC_Public, ({"InState"}));
STANDIN_END_CLASS()

namespace
{
	// Copies the converted text into a std::string within the same expression, because the buffer
	// behind TCHAR_TO_UTF8 lasts only that long. The result can be compared with plain literals
	// and printed by gtest.
	std::string Utf8(const FString& Text)
	{
		return std::string(TCHAR_TO_UTF8(*Text));
	}

	const TCHAR* const StatsPath = TEXT("/Script/GasTests.GasTestStats");

	// Builds a row on UGasTestStats. Owner and UpdatePolicy keep the struct's defaults, the owning
	// player's pawn and OnChange, so an unmodified row reads PawnStats. Tests that need another
	// owner, policy or class path change the returned copy.
	FTessaronGASAttributeBindingSpec Row(const TCHAR* Widget, const TCHAR* Property, const TCHAR* Attribute = TEXT("Health"), const TCHAR* Max = nullptr,
		ETessaronAttrBindFormat Format = ETessaronAttrBindFormat::Auto, const TCHAR* Payload = TEXT(""))
	{
		FTessaronGASAttributeBindingSpec Spec;
		Spec.TargetWidgetName = Widget;
		Spec.TargetPropertyName = Property;
		Spec.AttributeSetClassPath = StatsPath;
		Spec.AttributePropertyName = Attribute;
		// A null Max leaves the max name unset, which is how a row without a denominator is
		// written. The max class path is not set here either; a max such as MaxHealth is then
		// looked up in the value's own class.
		if (Max)
		{
			Spec.MaxAttributePropertyName = Max;
		}
		Spec.Format = Format;
		Spec.FormatPayload = Payload;
		return Spec;
	}

	class GasBinding : public testing::Test
	{
	protected:
		void SetUp() override
		{
			// Static, so it keeps counting across tests in the process and gives each one its own
			// world, package and widget class name. Reused names would collide with objects left
			// from an earlier test.
			static int32 Counter = 0;
			++Counter;
			World = UWorld::CreateWorld(EWorldType::Game, false, *FString::Printf(TEXT("GasWorld%d"), Counter),
				CreatePackage(*FString::Printf(TEXT("/Temp/GasWorld%d"), Counter)));
			Pawn = Spawn<APawn>(TEXT("Hero"));
			Controller = Spawn<APlayerController>(TEXT("Controller"));
			// Possession links controller and pawn, which is the path a row with the default owner
			// follows from the widget's owning player to PawnStats.
			Controller->Possess(Pawn);
			// Assigned by hand. The player state and the controller start without an ability
			// system component, so only the pawn can supply a value until a test adds more.
			Controller->PlayerState = Spawn<APlayerState>(TEXT("State"));
			// 75 of 150 is the starting point several tests count on: a ratio of 0.5, and the text
			// 75.
			PawnStats = GiveStats(Pawn, 75.0f, 150.0f);
			WidgetClass = StandIn::MakeWidgetBlueprintClass(GetTransientPackage(), FString::Printf(TEXT("WBP_Test%d"), Counter), UUserWidget::StaticClass());
			// The extension belongs to the widget class, not to one widget, so its Bindings apply
			// to each widget made from that class. Tests therefore replace Bindings before they
			// construct the next widget.
			Extension = NewObject<UTessaronGASAttributeBindingClassExtension>(WidgetClass);
			WidgetClass->AddExtensionForStandIn(Extension);
			// Lets messages down to Verbose through while a test runs, so that log captures can
			// count them. TearDown sets the category to Log again so the setting does not carry
			// over into other tests.
			LogTessaronGASRuntime.SetVerbosity(ELogVerbosity::Verbose);
		}

		void TearDown() override { LogTessaronGASRuntime.SetVerbosity(ELogVerbosity::Log); }

		template <typename T>
		T* Spawn(const TCHAR* Name)
		{
			FActorSpawnParameters Parameters;
			// The name must be free in this world, since spawning under a name already in use is
			// an error by default. Tests that spawn in a loop number their actors.
			Parameters.Name = FName(Name);
			return World->SpawnActor<T>(Parameters);
		}

		// Creates a component whose outer is the actor and an attribute set whose outer is the
		// component, writes the values, then registers the set. A second call on the same actor
		// adds a second component, which the owner test uses to check which of the two is read.
		static UAbilitySystemComponent* GiveStats(AActor* Actor, float Health, float MaxHealth)
		{
			UAbilitySystemComponent* Component = NewObject<UAbilitySystemComponent>(Actor);
			UGasTestStats* Stats = NewObject<UGasTestStats>(Component);
			Stats->Health = Health;
			Stats->MaxHealth = MaxHealth;
			Component->AddSpawnedAttribute(Stats);
			return Component;
		}

		// Goes through the component instead of writing the field, because that is what notifies
		// the bindings of a change. Attribute must name a property of UGasTestStats; for another
		// name the lookup yields null.
		static void Set(UAbilitySystemComponent* Component, const TCHAR* Attribute, float Value)
		{
			Component->SetNumericAttributeBase(FGameplayAttribute(UGasTestStats::StaticClass()->FindPropertyByName(Attribute)), Value);
		}

		// A widget of the class owned by Owner, with the named widgets in its tree; not yet constructed.
		template <typename TWidget>
		TWidget* AddWidget(UUserWidget* UserWidget, const TCHAR* Name)
		{
			// Call this before AddToViewport: rows look up their target widget by name at
			// Construct, so a widget added later would be missed.
			return UserWidget->WidgetTree->ConstructWidget<TWidget>(TWidget::StaticClass(), FName(Name));
		}

		// Owner becomes the owning player that the pawn, player state and controller rows start
		// from. It may be null, which the deferral test uses to leave those rows without an owner.
		UUserWidget* MakeUserWidget(APlayerController* Owner) { return CreateWidget(Owner, WidgetClass); }

		UWorld* World = nullptr;
		APawn* Pawn = nullptr;
		APlayerController* Controller = nullptr;
		UAbilitySystemComponent* PawnStats = nullptr;
		UWidgetBlueprintGeneratedClass* WidgetClass = nullptr;
		UTessaronGASAttributeBindingClassExtension* Extension = nullptr;
	};

	// Pins the defaults that Row relies on, and the identity of a row: the target widget and
	// property alone decide equality.
	TEST(GasBindingSpec, DefaultsAndEqualityByWidgetAndPropertyOnly)
	{
		const FTessaronGASAttributeBindingSpec Defaults;
		EXPECT_EQ(Defaults.SmoothingSpeed, 6.0f);
		EXPECT_EQ(Defaults.Owner, ETessaronAttrBindOwner::OwningPlayerPawn);
		EXPECT_EQ(Defaults.Format, ETessaronAttrBindFormat::Auto);
		EXPECT_EQ(Defaults.UpdatePolicy, ETessaronAttrBindUpdate::OnChange);

		FTessaronGASAttributeBindingSpec A = Row(TEXT("HealthBar"), TEXT("Percent"), TEXT("Health"));
		// Differs from the first row in letter case, attribute, max and format, and below in
		// owner, yet must compare equal. Changing only the property or only the widget must break
		// equality.
		FTessaronGASAttributeBindingSpec B = Row(TEXT("healthbar"), TEXT("PERCENT"), TEXT("Mana"), TEXT("MaxMana"), ETessaronAttrBindFormat::IntText);
		B.Owner = ETessaronAttrBindOwner::NamedSocket;
		EXPECT_TRUE(A == B);
		EXPECT_FALSE(A == Row(TEXT("HealthBar"), TEXT("Text")));
		EXPECT_FALSE(A == Row(TEXT("ManaBar"), TEXT("Percent")));
	}

	// One row per case: the widget kind, the bound property, the attribute values, the format and payload,
	// and what the widget shows after the first write.
	struct FApplyCase
	{
		// More than a label: WidgetClassFor picks the widget class from how this name begins, so
		// renaming a case can change what it tests.
		const char* Name;
		const TCHAR* Property;
		float Health;
		// Negative: the row has no max attribute.
		float MaxHealth;
		ETessaronAttrBindFormat Format;
		// Its meaning depends on the row. FloatText reads a number of decimals: 9 is cut to 6, and
		// empty or unreadable text gives 0. FormatString reads a template where {0} is the value
		// and {1} the max, Gradient reads low|high colours, and visibility and check boxes read a
		// threshold, with empty counting as 0 for visibility.
		const TCHAR* Payload;
		// Must match the text Shown produces, including its number format. Scramble also reads it
		// to choose a starting state for check boxes.
		const char* Expected;
	};

	// What the written widget shows, as text.
	std::string Shown(UWidget* Widget, const FString& Property)
	{
		// Visibility and opacity exist on every widget, so they are tested before the widget's
		// class. Otherwise a text block bound to RenderOpacity would report its text instead of
		// its opacity.
		if (Property == TEXT("Visibility"))
		{
			return Widget->GetVisibility() == ESlateVisibility::Visible ? "Visible" : Widget->GetVisibility() == ESlateVisibility::Collapsed ? "Collapsed" : "other";
		}
		if (Property == TEXT("RenderOpacity"))
		{
			// SanitizeFloat keeps at least one decimal, which is why the table expects 1.0 and
			// 42.0 here but plain 42 where the binding itself formats the text.
			return Utf8(FString::SanitizeFloat(Widget->GetRenderOpacity()));
		}
		if (const UProgressBar* Bar = Cast<UProgressBar>(Widget))
		{
			return Utf8(FString::SanitizeFloat(Bar->GetPercent()));
		}
		if (const UTextBlock* Text = Cast<UTextBlock>(Widget))
		{
			return Utf8(Text->GetText().ToString());
		}
		if (const UImage* Image = Cast<UImage>(Widget))
		{
			// Prints four channels with six decimals. At 50 of 100 the default gradient is
			// expected halfway, R=0.5 and G=0.5 with B=0, and a gradient payload with no bar or an
			// unreadable side falls back to those same colours.
			return Utf8(Image->ColorAndOpacity.ToString());
		}
		if (const UBorder* Border = Cast<UBorder>(Widget))
		{
			return Utf8(Border->BrushColor.ToString());
		}
		if (const UCheckBox* Check = Cast<UCheckBox>(Widget))
		{
			const ECheckBoxState State = Check->GetCheckedState();
			return State == ECheckBoxState::Checked ? "Checked" : State == ECheckBoxState::Unchecked ? "Unchecked" : "Undetermined";
		}
		if (const USlider* Slider = Cast<USlider>(Widget))
		{
			return Utf8(FString::SanitizeFloat(Slider->GetValue()));
		}
		// No case expects this text, so a widget class not handled above makes the comparison fail
		// instead of passing unnoticed.
		return "?";
	}

	UClass* WidgetClassFor(const char* Name)
	{
		const std::string Kind(Name);
		// rfind with start position 0 can match only at the beginning, so this is a starts-with
		// test; a name containing bar further on does not match.
		if (Kind.rfind("bar", 0) == 0)
		{
			return UProgressBar::StaticClass();
		}
		if (Kind.rfind("image", 0) == 0)
		{
			return UImage::StaticClass();
		}
		if (Kind.rfind("border", 0) == 0)
		{
			return UBorder::StaticClass();
		}
		if (Kind.rfind("check", 0) == 0)
		{
			return UCheckBox::StaticClass();
		}
		if (Kind.rfind("slider", 0) == 0)
		{
			return USlider::StaticClass();
		}
		// Also the fallback: a case name with none of the prefixes above gets a text block.
		return UTextBlock::StaticClass();
	}

	// Puts the widget in a state no case expects, so that every expectation needs a write.
	void Scramble(UWidget* Widget, const char* Expected)
	{
		// These two properties are set for each widget kind because any kind can be bound to them.
		// Hidden reads back as other in Shown, so both Visible and Collapsed need a real write.
		Widget->SetRenderOpacity(-1.0f);
		Widget->SetVisibility(ESlateVisibility::Hidden);
		if (UProgressBar* Bar = Cast<UProgressBar>(Widget))
		{
			Bar->SetPercent(-1.0f);
		}
		else if (UTextBlock* Text = Cast<UTextBlock>(Widget))
		{
			Text->SetText(FText::FromString(TEXT("unset")));
		}
		else if (UImage* Image = Cast<UImage>(Widget))
		{
			Image->SetColorAndOpacity(FLinearColor(9, 9, 9, 9));
		}
		else if (UBorder* Border = Cast<UBorder>(Widget))
		{
			Border->SetBrushColor(FLinearColor(9, 9, 9, 9));
		}
		else if (UCheckBox* Check = Cast<UCheckBox>(Widget))
		{
			// A check box has only three states and each is expected by some case, so no fixed
			// starting state would do. It starts Undetermined, except when that is the expected
			// result; then it starts Checked.
			Check->SetCheckedState(std::string(Expected) == "Undetermined" ? ECheckBoxState::Checked : ECheckBoxState::Undetermined);
		}
		else if (USlider* Slider = Cast<USlider>(Widget))
		{
			Slider->SetValue(-1.0f);
		}
	}

	// Percent is value over max clamped to 0..1, with a missing or zero max counting as 1: 75/150
	// gives 0.5, 75 alone gives 1. IntText rounds halves upward, so 2.5 gives 3 and -2.5 gives -2.
	// 0.49999997 must give 0, although adding 0.5 to it in float precision rounds to 1. 3e9
	// exceeds a 32-bit integer and must still print whole. A check box is Checked at 75 against
	// 50, Undetermined at 30, and Unchecked at 0 or below.
	const FApplyCase ApplyCases[] = {
		{"bar ratio", TEXT("Percent"), 75.0f, 150.0f, ETessaronAttrBindFormat::Auto, TEXT(""), "0.5"},
		{"bar without max clamps", TEXT("Percent"), 75.0f, -1.0f, ETessaronAttrBindFormat::Auto, TEXT(""), "1.0"},
		{"bar without max below one", TEXT("Percent"), 0.25f, -1.0f, ETessaronAttrBindFormat::Auto, TEXT(""), "0.25"},
		{"bar max zero counts as one", TEXT("Percent"), 0.25f, 0.0f, ETessaronAttrBindFormat::Auto, TEXT(""), "0.25"},
		{"bar negative clamps", TEXT("percent"), -10.0f, 100.0f, ETessaronAttrBindFormat::Auto, TEXT(""), "0.0"},
		{"text auto whole", TEXT("Text"), 42.0f, -1.0f, ETessaronAttrBindFormat::Auto, TEXT(""), "42"},
		{"text auto fraction", TEXT("Text"), 42.5f, -1.0f, ETessaronAttrBindFormat::Auto, TEXT(""), "42.5"},
		{"text auto hundred", TEXT("Text"), 100.0f, -1.0f, ETessaronAttrBindFormat::Auto, TEXT(""), "100"},
		{"text int half up", TEXT("Text"), 2.5f, -1.0f, ETessaronAttrBindFormat::IntText, TEXT(""), "3"},
		{"text int negative half up", TEXT("Text"), -2.5f, -1.0f, ETessaronAttrBindFormat::IntText, TEXT(""), "-2"},
		{"text float two", TEXT("Text"), 3.14159f, -1.0f, ETessaronAttrBindFormat::FloatText, TEXT("2"), "3.14"},
		{"text float clamps to six", TEXT("Text"), 3.14159f, -1.0f, ETessaronAttrBindFormat::FloatText, TEXT("9"), "3.141590"},
		{"text float empty payload", TEXT("Text"), 3.14159f, -1.0f, ETessaronAttrBindFormat::FloatText, TEXT(""), "3"},
		{"text float bad payload", TEXT("Text"), 3.14159f, -1.0f, ETessaronAttrBindFormat::FloatText, TEXT("abc"), "3"},
		{"text template ints", TEXT("Text"), 75.4f, 100.0f, ETessaronAttrBindFormat::FormatString, TEXT("{0:int} / {1:int}"), "75 / 100"},
		{"text template fraction", TEXT("Text"), 75.5f, 100.0f, ETessaronAttrBindFormat::FormatString, TEXT("{0} / {1:INT}"), "75.5 / 100"},
		{"text template without max", TEXT("Text"), 7.0f, -1.0f, ETessaronAttrBindFormat::FormatString, TEXT("{0:int}/{1}"), "7/1.0"},
		{"text template empty", TEXT("Text"), 7.0f, -1.0f, ETessaronAttrBindFormat::FormatString, TEXT(""), "7.0"},
		{"text percent format", TEXT("Text"), 0.5f, -1.0f, ETessaronAttrBindFormat::PercentZeroOne, TEXT(""), "0.5"},
		{"text int just below a half", TEXT("Text"), 0.49999997f, -1.0f, ETessaronAttrBindFormat::IntText, TEXT(""), "0"},
		{"text int beyond 32 bits", TEXT("Text"), 3e9f, -1.0f, ETessaronAttrBindFormat::IntText, TEXT(""), "3000000000"},
		{"text auto beyond 32 bits", TEXT("Text"), 3e9f, -1.0f, ETessaronAttrBindFormat::Auto, TEXT(""), "3000000000"},
		{"text template beyond 32 bits", TEXT("Text"), 5e9f, 1e10f, ETessaronAttrBindFormat::FormatString, TEXT("{0:int} / {1:int}"), "5000000000 / 10000000000"},
		{"text int infinite", TEXT("Text"), std::numeric_limits<float>::infinity(), -1.0f, ETessaronAttrBindFormat::IntText, TEXT(""), "inf"},
		{"image default gradient", TEXT("ColorAndOpacity"), 50.0f, 100.0f, ETessaronAttrBindFormat::Auto, TEXT(""),
			"(R=0.500000,G=0.500000,B=0.000000,A=1.000000)"},
		{"image black to white", TEXT("ColorAndOpacity"), 50.0f, 100.0f, ETessaronAttrBindFormat::Gradient, TEXT("0,0,0|1,1,1"),
			"(R=0.500000,G=0.500000,B=0.500000,A=1.000000)"},
		{"image payload without bar", TEXT("ColorAndOpacity"), 50.0f, 100.0f, ETessaronAttrBindFormat::Gradient, TEXT("0,0,1"),
			"(R=0.500000,G=0.500000,B=0.000000,A=1.000000)"},
		{"image payload only read for gradient", TEXT("ColorAndOpacity"), 50.0f, 100.0f, ETessaronAttrBindFormat::Auto, TEXT("0,0,0|1,1,1"),
			"(R=0.500000,G=0.500000,B=0.000000,A=1.000000)"},
		{"image unreadable low keeps both", TEXT("ColorAndOpacity"), 50.0f, 100.0f, ETessaronAttrBindFormat::Gradient, TEXT("0,0|1,1,1"),
			"(R=0.500000,G=0.500000,B=0.000000,A=1.000000)"},
		{"image alpha given", TEXT("ColorAndOpacity"), 0.0f, 100.0f, ETessaronAttrBindFormat::Gradient, TEXT("0,0,1,0.5|1,1,1"),
			"(R=0.000000,G=0.000000,B=1.000000,A=0.500000)"},
		{"border gradient", TEXT("BrushColor"), 100.0f, 100.0f, ETessaronAttrBindFormat::Auto, TEXT(""), "(R=0.000000,G=1.000000,B=0.000000,A=1.000000)"},
		{"text opacity with max", TEXT("RenderOpacity"), 30.0f, 60.0f, ETessaronAttrBindFormat::Auto, TEXT(""), "0.5"},
		{"text visibility zero collapses", TEXT("Visibility"), 0.0f, -1.0f, ETessaronAttrBindFormat::Auto, TEXT("0"), "Collapsed"},
		{"text visibility above shows", TEXT("Visibility"), 0.1f, -1.0f, ETessaronAttrBindFormat::Threshold, TEXT("0"), "Visible"},
		{"text visibility empty payload", TEXT("Visibility"), 0.1f, -1.0f, ETessaronAttrBindFormat::Auto, TEXT(""), "Visible"},
		{"check above threshold", TEXT("CheckedState"), 75.0f, -1.0f, ETessaronAttrBindFormat::Auto, TEXT("50"), "Checked"},
		{"check between", TEXT("CheckedState"), 30.0f, -1.0f, ETessaronAttrBindFormat::Auto, TEXT("50"), "Undetermined"},
		{"check zero", TEXT("CheckedState"), 0.0f, -1.0f, ETessaronAttrBindFormat::Auto, TEXT("50"), "Unchecked"},
		{"check negative", TEXT("CheckedState"), -5.0f, -1.0f, ETessaronAttrBindFormat::Auto, TEXT("50"), "Unchecked"},
		{"slider raw value", TEXT("Value"), 42.0f, 100.0f, ETessaronAttrBindFormat::Auto, TEXT(""), "42.0"},
	};

	// Runs the table through one shared class and one shared pawn, with a fresh widget per case.
	// Only the first write, made at Construct, is checked here; later changes have their own
	// tests.
	TEST_F(GasBinding, ConstructWritesEachPropertyAsItsFormatSays)
	{
		for (const FApplyCase& Case : ApplyCases)
		{
			SCOPED_TRACE(Case.Name);
			Set(PawnStats, TEXT("Health"), Case.Health);
			// Rows without a max put MaxHealth back to 150 so a previous case's value does not
			// linger. It also shows that the attribute is ignored unless the row names it: 75
			// without a max must give 1.0, not 0.5.
			Set(PawnStats, TEXT("MaxHealth"), Case.MaxHealth < 0.0f ? 150.0f : Case.MaxHealth);
			Extension->Bindings = {Row(TEXT("Target"), Case.Property, TEXT("Health"), Case.MaxHealth < 0.0f ? nullptr : TEXT("MaxHealth"), Case.Format, Case.Payload)};
			UUserWidget* UserWidget = MakeUserWidget(Controller);
			UWidget* Target = UserWidget->WidgetTree->ConstructWidget<UWidget>(WidgetClassFor(Case.Name), TEXT("Target"));
			// Has to come before AddToViewport, which triggers Construct and the write under test.
			// Scrambling afterwards would wipe out the result.
			Scramble(Target, Case.Expected);
			StandIn::FLogCapture Capture;
			UserWidget->AddToViewport();
			EXPECT_EQ(Shown(Target, Case.Property), Case.Expected);
			EXPECT_EQ(Capture.Count(TEXT("[GASBind] Apply: unhandled")), 0);
			// Runs Destruct, which unhooks this widget from PawnStats. Otherwise the next case's
			// Set calls would still rewrite it.
			UserWidget->RemoveFromParent();
		}
	}

	// A property on the wrong widget class, or an unknown property, warns on each write and writes nothing;
	// a widget without the setter is left alone without a word.
	TEST_F(GasBinding, UnhandledPropertiesWarnAndMissingSettersWriteNothing)
	{
		struct FCase
		{
			UClass* WidgetClass;
			const TCHAR* Property;
			// Null marks the rows where the property is handled but the widget has no such setter,
			// where silence is expected.
			const char* Warning;
		};
		const FCase Cases[] = {
			{UTextBlock::StaticClass(), TEXT("ColorAndOpacity"), "[GASBind] Apply: unhandled property 'ColorAndOpacity' on widget 'Target' (TextBlock)"},
			{USlider::StaticClass(), TEXT("Percent"), "[GASBind] Apply: unhandled property 'Percent' on widget 'Target' (Slider)"},
			{UImage::StaticClass(), TEXT("BrushColor"), "[GASBind] Apply: unhandled property 'BrushColor' on widget 'Target' (Image)"},
			{UImage::StaticClass(), TEXT("Opacity"), "[GASBind] Apply: unhandled property 'Opacity' on widget 'Target' (Image)"},
			{UProgressBar::StaticClass(), TEXT("Text"), nullptr},
			{UProgressBar::StaticClass(), TEXT("Value"), nullptr},
			{UImage::StaticClass(), TEXT("CheckedState"), nullptr},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Utf8(Case.Property));
			Extension->Bindings = {Row(TEXT("Target"), Case.Property)};
			UUserWidget* UserWidget = MakeUserWidget(Controller);
			UWidget* Target = UserWidget->WidgetTree->ConstructWidget<UWidget>(Case.WidgetClass, TEXT("Target"));
			// The class defaults serve as the picture of an unwritten widget, so the target is
			// deliberately not scrambled in this test.
			UObject* Defaults = Case.WidgetClass->GetDefaultObject();
			StandIn::FLogCapture Capture;
			UserWidget->AddToViewport();
			// Causes the second write; together with the one at Construct it accounts for the
			// expected count of two warnings.
			Set(PawnStats, TEXT("Health"), 10.0f);
			// The iterator also visits inherited properties, so a stray write to something like
			// opacity or visibility on the base widget is caught too.
			for (TFieldIterator<FProperty> It(Case.WidgetClass); It; ++It)
			{
				EXPECT_TRUE(It->Identical_InContainer(Target, Defaults)) << Utf8(It->GetName()) << " was written";
			}
			if (Case.Warning)
			{
				EXPECT_EQ(Capture.Count(UTF8_TO_TCHAR(Case.Warning)), 2) << "one warning per write (construct and change)";
			}
			else
			{
				// The two adjacent literals join into one string, the same prefix that the table
				// test counts.
				EXPECT_EQ(Capture.Count(TEXT("[GASBind]") TEXT(" Apply: unhandled")), 0);
			}
			UserWidget->RemoveFromParent();
		}
	}

	// A setter found by name is called only when it takes exactly the one value the binding passes; one with
	// another signature would get a parameter block of the wrong type or size. It is skipped with a warning on
	// each write, and the widget is left alone.
	TEST_F(GasBinding, SettersOfAnotherSignatureAreSkippedWithAWarning)
	{
		struct FCase
		{
			const TCHAR* Property;
			const char* Warning;
		};
		// The four rows differ from the expected signature in different ways: another type of
		// equal size, another type and size, an extra parameter, and a return value after a
		// correct parameter. A check of size alone or of the first parameter alone would let one
		// of them through.
		const FCase Cases[] = {
			{TEXT("Value"), "[GASBind] Apply: SetValue on widget 'Target' (GasTestOddWidget) does not take one float; skipped"},
			{TEXT("Text"), "[GASBind] Apply: SetText on widget 'Target' (GasTestOddWidget) does not take one FText; skipped"},
			{TEXT("RenderOpacity"), "[GASBind] Apply: SetRenderOpacity on widget 'Target' (GasTestOddWidget) does not take one float; skipped"},
			{TEXT("CheckedState"), "[GASBind] Apply: SetCheckedState on widget 'Target' (GasTestOddWidget) does not take one ECheckBoxState; skipped"},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Utf8(Case.Property));
			// The payload gives the CheckedState row its threshold.
			Extension->Bindings = {Row(TEXT("Target"), Case.Property, TEXT("Health"), nullptr, ETessaronAttrBindFormat::Auto, TEXT("50"))};
			UUserWidget* UserWidget = MakeUserWidget(Controller);
			UGasTestOddWidget* Target = AddWidget<UGasTestOddWidget>(UserWidget, TEXT("Target"));
			StandIn::FLogCapture Capture;
			UserWidget->AddToViewport();
			Set(PawnStats, TEXT("Health"), 10.0f);
			EXPECT_EQ(Target->Calls, 0);
			EXPECT_EQ(Capture.Count(UTF8_TO_TCHAR(Case.Warning)), 2) << "one warning per write (construct and change)";
			UserWidget->RemoveFromParent();
		}
	}

	// Each component gets its own Health value, so the number on the label tells which one was
	// read.
	TEST_F(GasBinding, OwnerIsFoundWhereTheRowSays)
	{
		Set(PawnStats, TEXT("Health"), 1.0f);
		GiveStats(Controller->PlayerState, 2.0f, 10.0f);
		GiveStats(Controller, 3.0f, 10.0f);
		// Tagged actors in spawn order: one without a component is skipped, the next with one wins.
		AActor* Untagged = Spawn<AActor>(TEXT("Untagged"));
		// Has a component but no tag, so no tagged row may pick it. It serves as the host for the
		// SelfActor check at the end.
		GiveStats(Untagged, 4.0f, 10.0f);
		AActor* TaggedEmpty = Spawn<AActor>(TEXT("TaggedEmpty"));
		TaggedEmpty->Tags.Add(TEXT("Boss"));
		AGasTestHero* TaggedHero = Spawn<AGasTestHero>(TEXT("TaggedHero"));
		TaggedHero->Tags.Add(TEXT("Boss"));
		// This hero's interface returns null, so the expected 5 also shows the fallback from the
		// interface to the actor's own component.
		GiveStats(TaggedHero, 5.0f, 10.0f);
		AActor* TaggedLater = Spawn<AActor>(TEXT("TaggedLater"));
		TaggedLater->Tags.Add(TEXT("Boss"));
		// Must lose to TaggedHero: a 6 on the label would mean the search does not stop at the
		// first match.
		GiveStats(TaggedLater, 6.0f, 10.0f);
		// The interface's component wins over the first component on the actor.
		AGasTestHero* Named = Spawn<AGasTestHero>(TEXT("Named"));
		GiveStats(Named, 7.0f, 10.0f);
		Named->Named = GiveStats(Named, 8.0f, 10.0f);
		Named->Tags.Add(TEXT("Named"));

		struct FCase
		{
			ETessaronAttrBindOwner Owner;
			const TCHAR* Tag;
			const char* Expected;
		};
		const FCase Cases[] = {
			{ETessaronAttrBindOwner::OwningPlayerPawn, nullptr, "1"},
			{ETessaronAttrBindOwner::OwningPlayerState, nullptr, "2"},
			{ETessaronAttrBindOwner::OwningPlayerController, nullptr, "3"},
			{ETessaronAttrBindOwner::NamedSocket, TEXT("Boss"), "5"},
			{ETessaronAttrBindOwner::NamedSocket, TEXT("Named"), "8"},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Expected);
			FTessaronGASAttributeBindingSpec Spec = Row(TEXT("Label"), TEXT("Text"));
			Spec.Owner = Case.Owner;
			if (Case.Tag)
			{
				Spec.OwnerSocketTag = Case.Tag;
			}
			Extension->Bindings = {Spec};
			UUserWidget* UserWidget = MakeUserWidget(Controller);
			UTextBlock* Label = AddWidget<UTextBlock>(UserWidget, TEXT("Label"));
			UserWidget->AddToViewport();
			EXPECT_EQ(Utf8(Label->GetText().ToString()), Case.Expected);
			UserWidget->RemoveFromParent();
		}

		// A widget hosted by an actor (its outer) reads that actor's component.
		FTessaronGASAttributeBindingSpec Self = Row(TEXT("Label"), TEXT("Text"));
		Self.Owner = ETessaronAttrBindOwner::SelfActor;
		Extension->Bindings = {Self};
		// Created with NewObject so that its outer is the actor, which is where SelfActor looks.
		// There is no owning player, and the widget tree is made by hand because AddWidget needs
		// one.
		UUserWidget* Hosted = NewObject<UUserWidget>(Untagged, WidgetClass);
		Hosted->WidgetTree = NewObject<UWidgetTree>(Hosted);
		UTextBlock* Label = AddWidget<UTextBlock>(Hosted, TEXT("Label"));
		Hosted->AddToViewport();
		EXPECT_EQ(Utf8(Label->GetText().ToString()), "4");
	}

	// Each case breaks the search for the owner at another point: no tag given, a tag without a
	// match, an outer that is not an actor, and no owning player.
	TEST_F(GasBinding, UnresolvedOwnerDefersTheRowWithoutWriting)
	{
		struct FCase
		{
			const char* Name;
			ETessaronAttrBindOwner Owner;
			const TCHAR* Tag;
			bool bOwned;
		};
		const FCase Cases[] = {
			{"named socket without tag", ETessaronAttrBindOwner::NamedSocket, nullptr, true},
			{"named socket tag nobody has", ETessaronAttrBindOwner::NamedSocket, TEXT("Nobody"), true},
			{"self actor with a non-actor outer", ETessaronAttrBindOwner::SelfActor, nullptr, true},
			{"pawn without owning player", ETessaronAttrBindOwner::OwningPlayerPawn, nullptr, false},
			{"state without owning player", ETessaronAttrBindOwner::OwningPlayerState, nullptr, false},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			FTessaronGASAttributeBindingSpec Spec = Row(TEXT("Label"), TEXT("Text"));
			Spec.Owner = Case.Owner;
			if (Case.Tag)
			{
				Spec.OwnerSocketTag = Case.Tag;
			}
			Extension->Bindings = {Spec};
			UUserWidget* UserWidget = MakeUserWidget(Case.bOwned ? Controller : nullptr);
			UTextBlock* Label = AddWidget<UTextBlock>(UserWidget, TEXT("Label"));
			StandIn::FLogCapture Capture;
			UserWidget->AddToViewport();
			// The pawn's component does exist and changes here, but a row that found no owner must
			// not be listening to it.
			Set(PawnStats, TEXT("Health"), 33.0f);
			EXPECT_TRUE(Label->GetText().IsEmpty());
			// Exactly one message: Construct logs the deferral, and the Health change afterwards
			// does not cause another attempt.
			EXPECT_EQ(Capture.Count(TEXT("[GASBind] ApplyValue: owner not yet resolved for widget=Label; deferring (binding Label -> Health)")), 1);
			UserWidget->RemoveFromParent();
		}
	}

	TEST_F(GasBinding, AttributeClassIsFoundByPathGeneratedPathOrName)
	{
		// A Blueprint attribute set: a generated class under /Game whose attributes are inherited.
		UBlueprintGeneratedClass* Generated = NewObject<UBlueprintGeneratedClass>(CreatePackage(TEXT("/Game/Stats/BP_Stats")), TEXT("BP_Stats_C"), RF_Public);
		Generated->SetSuperStruct(UGasTestStats::StaticClass());
		// Link follows SetSuperStruct so that the generated class takes in the inherited
		// attributes; Health is declared only on the parent.
		Generated->Link();
		struct FCase
		{
			const TCHAR* ClassPath;
			const TCHAR* Attribute;
			bool bResolves;
		};
		// A class may be given by native path, by generated class path or by bare name, and
		// attribute names ignore case. An unknown class, an unknown attribute and an empty path
		// must each leave the label empty and warn once.
		const FCase Cases[] = {
			{StatsPath, TEXT("Health"), true},
			{TEXT("/Game/Stats/BP_Stats.BP_Stats_C"), TEXT("Health"), true},
			{TEXT("GasTestStats"), TEXT("Health"), true},
			{StatsPath, TEXT("hEALTH"), true},
			{TEXT("/Script/GasTests.NoSuchStats"), TEXT("Health"), false},
			{StatsPath, TEXT("Stamina"), false},
			{TEXT(""), TEXT("Health"), false},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Utf8(FString(Case.ClassPath) + TEXT(".") + Case.Attribute));
			FTessaronGASAttributeBindingSpec Spec = Row(TEXT("Label"), TEXT("Text"), Case.Attribute);
			Spec.AttributeSetClassPath = Case.ClassPath;
			Extension->Bindings = {Spec};
			UUserWidget* UserWidget = MakeUserWidget(Controller);
			UTextBlock* Label = AddWidget<UTextBlock>(UserWidget, TEXT("Label"));
			StandIn::FLogCapture Capture;
			UserWidget->AddToViewport();
			// 75 is the pawn's starting Health, shown without decimals because Auto prints whole
			// values that way. The label starts empty, so empty text means nothing was written.
			EXPECT_EQ(Utf8(Label->GetText().ToString()), Case.bResolves ? "75" : "");
			const FString Warning = FString::Printf(TEXT("[GASBind] Attribute %s.%s could not be resolved"), Case.ClassPath, Case.Attribute);
			EXPECT_EQ(Capture.Count(Warning), Case.bResolves ? 0 : 1);
			UserWidget->RemoveFromParent();
		}
	}

	TEST_F(GasBinding, ChangesRewriteUntilDestructAndASecondConstructBindsAgain)
	{
		// Two rows listen to the same Health, and only the bar also depends on MaxHealth, so the
		// test can tell which change reaches which widget.
		Extension->Bindings = {Row(TEXT("Bar"), TEXT("Percent"), TEXT("Health"), TEXT("MaxHealth")), Row(TEXT("Label"), TEXT("Text"))};
		UUserWidget* UserWidget = MakeUserWidget(Controller);
		UProgressBar* Bar = AddWidget<UProgressBar>(UserWidget, TEXT("Bar"));
		UTextBlock* Label = AddWidget<UTextBlock>(UserWidget, TEXT("Label"));
		UserWidget->AddToViewport();
		EXPECT_FLOAT_EQ(Bar->GetPercent(), 0.5f);

		Set(PawnStats, TEXT("Health"), 30.0f);
		// 30 / 150 = 0.2.
		EXPECT_FLOAT_EQ(Bar->GetPercent(), 0.2f);
		EXPECT_EQ(Utf8(Label->GetText().ToString()), "30");
		// A change of the max rewrites the ratio and leaves the value alone.
		Set(PawnStats, TEXT("MaxHealth"), 60.0f);
		// 30 / 60 = 0.5, although Health itself did not change.
		EXPECT_FLOAT_EQ(Bar->GetPercent(), 0.5f);
		EXPECT_EQ(Utf8(Label->GetText().ToString()), "30");

		UserWidget->RemoveFromParent();
		// Destruct has run, so the bar and label must keep 0.5 and 30 even though the attribute is
		// now 6.
		Set(PawnStats, TEXT("Health"), 6.0f);
		EXPECT_FLOAT_EQ(Bar->GetPercent(), 0.5f);
		EXPECT_EQ(Utf8(Label->GetText().ToString()), "30");

		UserWidget->AddToViewport();
		// The second Construct reads the current values, 6 / 60 = 0.1, so the change made while
		// detached is caught up. The next Set shows that the row is listening again: 12 / 60 =
		// 0.2.
		EXPECT_FLOAT_EQ(Bar->GetPercent(), 0.1f);
		Set(PawnStats, TEXT("Health"), 12.0f);
		EXPECT_FLOAT_EQ(Bar->GetPercent(), 0.2f);
		EXPECT_EQ(Utf8(Label->GetText().ToString()), "12");
	}

	// The denominator: from its own class when the row names one, and silently none when it cannot be resolved.
	TEST_F(GasBinding, MaxAttributeComesFromItsOwnClassOrIsSilentlyNone)
	{
		struct FCase
		{
			const char* Name;
			const TCHAR* MaxClassPath;
			// 75 / 300 = 0.25 when the cap resolves. Without a denominator the value is taken
			// against 1 and clamped, giving 1.0.
			float Expected;
		};
		const FCase Cases[] = {
			{"max from another class", TEXT("/Script/GasTests.GasTestCaps"), 0.25f},
			{"max not in the value's class", TEXT(""), 1.0f},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			// The case's position in the array makes the actor name unique, since the actor of the
			// earlier case is still in the world.
			AActor* Owner = Spawn<AActor>(*FString::Printf(TEXT("Capped%d"), int32(&Case - Cases)));
			UAbilitySystemComponent* Component = GiveStats(Owner, 75.0f, 150.0f);
			UGasTestCaps* Caps = NewObject<UGasTestCaps>(Component);
			Caps->HealthCap = 300.0f;
			Component->AddSpawnedAttribute(Caps);
			Owner->Tags.Add(TEXT("Capped"));
			FTessaronGASAttributeBindingSpec Spec = Row(TEXT("Bar"), TEXT("Percent"), TEXT("Health"), TEXT("HealthCap"));
			// An empty path means the max is sought in the value's own class, and UGasTestStats
			// has no HealthCap.
			Spec.MaxAttributeSetClassPath = Case.MaxClassPath;
			Spec.Owner = ETessaronAttrBindOwner::NamedSocket;
			Spec.OwnerSocketTag = TEXT("Capped");
			Extension->Bindings = {Spec};
			UUserWidget* UserWidget = MakeUserWidget(Controller);
			UProgressBar* Bar = AddWidget<UProgressBar>(UserWidget, TEXT("Bar"));
			StandIn::FLogCapture Capture;
			UserWidget->AddToViewport();
			EXPECT_FLOAT_EQ(Bar->GetPercent(), Case.Expected);
			EXPECT_EQ(Capture.Count(TEXT("could not be resolved")), 0) << "a denominator that does not resolve is silent";
			UserWidget->RemoveFromParent();
			// Removes the tag so that the next case's search finds its own actor and not this one,
			// which was spawned earlier and would win.
			Owner->Tags.Reset();
		}
	}

	// The label is checked straight after the change with no tick in between, so Tick and
	// OnChangeSmoothed are also expected to show the full new value at once.
	TEST_F(GasBinding, EveryUpdatePolicyShowsTheNewValueOnChange)
	{
		for (const ETessaronAttrBindUpdate Policy : {ETessaronAttrBindUpdate::OnChange, ETessaronAttrBindUpdate::Tick, ETessaronAttrBindUpdate::OnChangeSmoothed})
		{
			SCOPED_TRACE(int(Policy));
			// Puts back the starting value, because the previous policy left Health at 40 and
			// setting 40 again would prove nothing.
			Set(PawnStats, TEXT("Health"), 75.0f);
			FTessaronGASAttributeBindingSpec Spec = Row(TEXT("Label"), TEXT("Text"));
			Spec.UpdatePolicy = Policy;
			Extension->Bindings = {Spec};
			UUserWidget* UserWidget = MakeUserWidget(Controller);
			UTextBlock* Label = AddWidget<UTextBlock>(UserWidget, TEXT("Label"));
			UserWidget->AddToViewport();
			Set(PawnStats, TEXT("Health"), 40.0f);
			EXPECT_EQ(Utf8(Label->GetText().ToString()), "40");
			UserWidget->RemoveFromParent();
		}
	}

	TEST_F(GasBinding, RowsFailOnTheirOwn)
	{
		FTessaronGASAttributeBindingSpec NoAttribute = Row(TEXT("Label"), TEXT("Text"), TEXT("Stamina"));
		// The two failing rows come first on purpose: if either stopped the loop over the rows,
		// the bar row after them would stay unbound.
		Extension->Bindings = {Row(TEXT("Missing"), TEXT("Percent")), NoAttribute, Row(TEXT("Bar"), TEXT("Percent"), TEXT("Health"), TEXT("MaxHealth"))};
		UUserWidget* UserWidget = MakeUserWidget(Controller);
		UTextBlock* Label = AddWidget<UTextBlock>(UserWidget, TEXT("Label"));
		UProgressBar* Bar = AddWidget<UProgressBar>(UserWidget, TEXT("Bar"));
		StandIn::FLogCapture Capture;
		UserWidget->AddToViewport();
		EXPECT_TRUE(Capture.Contains(FString::Printf(TEXT("[GASBind] Widget 'Missing' not found in UserWidget '%s'"), *UserWidget->GetName())));
		EXPECT_TRUE(Capture.Contains(TEXT("[GASBind] Attribute /Script/GasTests.GasTestStats.Stamina could not be resolved")));
		EXPECT_FLOAT_EQ(Bar->GetPercent(), 0.5f);
		Set(PawnStats, TEXT("Health"), 15.0f);
		// 15 / 150 = 0.1, so the good row is not only written once but also listens for changes.
		EXPECT_FLOAT_EQ(Bar->GetPercent(), 0.1f);
		EXPECT_TRUE(Label->GetText().IsEmpty());
	}

	// Covers a widget that disappears without RemoveFromParent, so nothing has removed its change
	// callback when the attribute changes.
	TEST_F(GasBinding, AChangeAfterTheWidgetIsGoneWritesNothing)
	{
		Extension->Bindings = {Row(TEXT("Label"), TEXT("Text"))};
		UUserWidget* UserWidget = MakeUserWidget(Controller);
		UTextBlock* Label = AddWidget<UTextBlock>(UserWidget, TEXT("Label"));
		UserWidget->AddToViewport();
		// Gone without Destruct: the registration stays, the weak reference finds nothing.
		UserWidget->MarkAsGarbage();
		Set(PawnStats, TEXT("Health"), 5.0f);
		// 75 is what Construct wrote; a 5 here would mean the callback still wrote through a
		// widget already marked as garbage.
		EXPECT_EQ(Utf8(Label->GetText().ToString()), "75");
	}
}
