// A play session with a game built from a level description (StandIn/PieLevel.h).
#include "StandIn/PieLevel.h"

#include "Dom/JsonObject.h"
#include "Editor.h"
#include "EnhancedInputSubsystems.h"
#include "Engine/Engine.h"
#include "Engine/GameViewportClient.h"
#include "Engine/LocalPlayer.h"
#include "Engine/World.h"
#include "Framework/Application/SlateApplication.h"
#include "GameFramework/GameModeBase.h"
#include "GameFramework/Pawn.h"
#include "GameFramework/PlayerController.h"
#include "GameFramework/SpectatorPawn.h"
#include "InputAction.h"
#include "InputMappingContext.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "StandIn/PlaySession.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"
#include "AbilitySystemComponent.h"
#include "Blueprint/UserWidget.h"
#include "Components/ProgressBar.h"
#include "Components/Slider.h"
#include "Components/TextBlock.h"
#include "StandIn/DemoAttributeSet.h"
#include "StandIn/Reflection.h"
#include "StandIn/WidgetBlueprints.h"
#include "Widgets/Input/SButton.h"
#include "Widgets/Input/SEditableTextBox.h"
#include "Widgets/SOverlay.h"
#include "Widgets/SViewport.h"
#include "Widgets/SWindow.h"

DEFINE_LOG_CATEGORY_STATIC(LogStandInPieLevel, Log, All);

STANDIN_BEGIN_CLASS(UDemoAttributeSet, UAttributeSet, "/Script/DemoProject")
	STANDIN_PROPERTY(Health, CPF_BlueprintVisible | CPF_BlueprintReadOnly, "Category=Health");
	STANDIN_PROPERTY(MaxHealth, CPF_BlueprintVisible | CPF_BlueprintReadOnly, "Category=Health");
STANDIN_END_CLASS()

namespace StandInPieLevel
{
	class FNativeWindow : public FGenericWindow
	{
	};

	struct FSession
	{
		StandIn::FPieLevel Level;
		TWeakObjectPtr<UWorld> World;
		TUniquePtr<FViewport> Viewport;
		UGameViewportClient* ViewportClient = nullptr;
		TSharedPtr<SWindow> Window;
		TSharedPtr<SViewport> ViewportWidget;
		TSharedPtr<SEditableTextBox> TextBox;
		TWeakObjectPtr<APlayerController> Controller;
		TWeakObjectPtr<UEnhancedInputLocalPlayerSubsystem> Input;
		TArray<TPair<FString, int32>> Clicks;
		TWeakObjectPtr<UUserWidget> HudWidget;
		TWeakObjectPtr<UAbilitySystemComponent> Abilities;
	};

	TUniquePtr<FSession>& Current()
	{
		static TUniquePtr<FSession> Session;
		return Session;
	}

	FVector2D ReadVector2(const TSharedPtr<FJsonObject>& Object, const TCHAR* XName, const TCHAR* YName, const FVector2D& Default)
	{
		if (!Object.IsValid())
		{
			return Default;
		}
		double X = Default.X;
		double Y = Default.Y;
		Object->TryGetNumberField(XName, X);
		Object->TryGetNumberField(YName, Y);
		return FVector2D(X, Y);
	}

	StandIn::FPieHudWidget ReadWidget(const TSharedPtr<FJsonObject>& Object)
	{
		StandIn::FPieHudWidget Widget;
		if (Object.IsValid())
		{
			Object->TryGetStringField(TEXT("name"), Widget.Name);
			Widget.Position = ReadVector2(Object, TEXT("x"), TEXT("y"), FVector2D(0.0, 0.0));
			Widget.Size = ReadVector2(Object, TEXT("width"), TEXT("height"), FVector2D(0.0, 0.0));
		}
		return Widget;
	}

	TSharedPtr<FJsonObject> ObjectField(const TSharedPtr<FJsonObject>& Object, const TCHAR* Name)
	{
		const TSharedPtr<FJsonObject>* Found = nullptr;
		return Object->TryGetObjectField(Name, Found) && Found ? *Found : nullptr;
	}

	void Place(SWidget& Widget, const FVector2D& Origin, const FVector2D& Size)
	{
		Widget.SetCachedGeometryForStandIn(FGeometry::MakeRoot(Size, FSlateLayoutTransform(1.0f, Origin)));
	}

	UClass* FindClassByText(const FString& Text)
	{
		if (Text.StartsWith(TEXT("/")))
		{
			return StaticLoadClass(UObject::StaticClass(), nullptr, *Text, nullptr, LOAD_NoWarn | LOAD_Quiet);
		}
		UClass* Found = FindFirstObject<UClass>(*Text, EFindFirstObjectOptions::NativeFirst);
		return Found ? Found : FindFirstObject<UClass>(*(TEXT("U") + Text), EFindFirstObjectOptions::NativeFirst);
	}

	FProperty* FindAttributeProperty(UClass* Class, const FString& Name)
	{
		return Class ? Class->FindPropertyByName(FName(*Name)) : nullptr;
	}

	// The pawn's ability system component with the level's attribute set and start values.
	UAbilitySystemComponent* GiveAbilities(APawn* Pawn, const StandIn::FPieLevel& Level)
	{
		UClass* SetClass = FindClassByText(Level.AttributeSetClass);
		if (!SetClass || !SetClass->IsChildOf(UAttributeSet::StaticClass()))
		{
			UE_LOG(LogStandInPieLevel, Error, TEXT("The play level's attribute set class %s is not an attribute set"), *Level.AttributeSetClass);
			return nullptr;
		}
		UAbilitySystemComponent* Component = NewObject<UAbilitySystemComponent>(Pawn, TEXT("AbilitySystem"), RF_Transient);
		UAttributeSet* Set = NewObject<UAttributeSet>(Component, SetClass, NAME_None, RF_Transient);
		Component->AddSpawnedAttribute(Set);
		for (const TPair<FString, float>& Attribute : Level.Attributes)
		{
			if (FProperty* Property = FindAttributeProperty(SetClass, Attribute.Key))
			{
				FGameplayAttribute(Property).SetNumericValueChecked(Attribute.Value, Set);
			}
		}
		return Component;
	}

	// The HUD's user widget: a widget blueprint class with the level's class extension, its UMG widgets,
	// owned by the controller and added to the viewport (which constructs it).
	UUserWidget* MakeHudWidget(APlayerController* Controller, const StandIn::FPieLevel& Level)
	{
		// Inside the play world, so that it goes with the session.
		UWidgetBlueprintGeneratedClass* Class = StandIn::MakeWidgetBlueprintClass(Controller->GetWorld(), Level.HudName, UUserWidget::StaticClass());
		if (!Class)
		{
			return nullptr;
		}
		if (!Level.HudExtensionClass.IsEmpty())
		{
			UClass* ExtensionClass = FindClassByText(Level.HudExtensionClass);
			if (!ExtensionClass || !ExtensionClass->IsChildOf(UWidgetBlueprintGeneratedClassExtension::StaticClass()))
			{
				UE_LOG(LogStandInPieLevel, Error, TEXT("The play level's HUD extension %s is not a widget class extension"), *Level.HudExtensionClass);
				return nullptr;
			}
			UWidgetBlueprintGeneratedClassExtension* Extension = NewObject<UWidgetBlueprintGeneratedClassExtension>(Class, ExtensionClass, NAME_None, RF_Transient);
			for (const TPair<FString, FString>& Property : Level.HudExtensionProperties)
			{
				FProperty* Found = ExtensionClass->FindPropertyByName(FName(*Property.Key));
				if (!Found || !Found->ImportText_Direct(*Property.Value, Found->ContainerPtrToValuePtr<void>(Extension), Extension, PPF_None))
				{
					UE_LOG(LogStandInPieLevel, Error, TEXT("The play level's HUD extension property %s does not take %s"), *Property.Key, *Property.Value);
					return nullptr;
				}
			}
			Class->AddExtensionForStandIn(Extension);
		}
		UUserWidget* Hud = CreateWidget(Controller, Class, FName(*Level.HudName));
		for (const StandIn::FPieHudWidget& Widget : Level.HudWidgets)
		{
			UClass* WidgetClass = FindClassByText(Widget.Class);
			if (!WidgetClass || !WidgetClass->IsChildOf(UWidget::StaticClass()))
			{
				UE_LOG(LogStandInPieLevel, Error, TEXT("The play level's HUD widget %s has no widget class %s"), *Widget.Name, *Widget.Class);
				return nullptr;
			}
			Hud->WidgetTree->ConstructWidget<UWidget>(WidgetClass, FName(*Widget.Name));
		}
		Hud->AddToViewport();
		return Hud;
	}

	template <typename T>
	T* SpawnNamed(UWorld* World, const FString& Name)
	{
		FActorSpawnParameters Parameters;
		Parameters.Name = FName(*Name);
		Parameters.NameMode = ESpawnActorNameMode::Requested;
		Parameters.ObjectFlags = RF_Transient;
		return World->SpawnActor<T>(Parameters);
	}
}

namespace StandIn
{
	bool LoadPieLevel(const FString& File, FPieLevel& OutLevel, FString& OutError)
	{
		using namespace StandInPieLevel;
		FString Text;
		if (!FFileHelper::LoadFileToString(Text, *File))
		{
			OutError = FString::Printf(TEXT("cannot read the play level %s"), *File);
			return false;
		}
		TSharedPtr<FJsonObject> Root;
		if (!FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Text), Root) || !Root.IsValid())
		{
			OutError = FString::Printf(TEXT("the play level %s is not a JSON object"), *File);
			return false;
		}
		StandIn::FPieLevel Level;
		if (const TSharedPtr<FJsonObject> Viewport = ObjectField(Root, TEXT("viewport")))
		{
			const FVector2D Size = ReadVector2(Viewport, TEXT("width"), TEXT("height"), FVector2D(1280.0, 720.0));
			Level.ViewportSize = FIntPoint(static_cast<int32>(Size.X), static_cast<int32>(Size.Y));
		}
		if (const TSharedPtr<FJsonObject> Window = ObjectField(Root, TEXT("window")))
		{
			Level.WindowPosition = ReadVector2(Window, TEXT("x"), TEXT("y"), FVector2D(0.0, 0.0));
			Level.WindowClientSize = ReadVector2(Window, TEXT("client_width"), TEXT("client_height"), FVector2D(0.0, 0.0));
			Window->TryGetBoolField(TEXT("native"), Level.bNativeWindow);
		}
		if (const TSharedPtr<FJsonObject> GameMode = ObjectField(Root, TEXT("game_mode")))
		{
			GameMode->TryGetBoolField(TEXT("spectator_class"), Level.bSpectatorClass);
		}
		if (const TSharedPtr<FJsonObject> Pawn = ObjectField(Root, TEXT("pawn")))
		{
			Pawn->TryGetStringField(TEXT("name"), Level.PawnName);
			Pawn->TryGetStringField(TEXT("jump_action"), Level.JumpAction);
			const TArray<TSharedPtr<FJsonValue>>* Mappings = nullptr;
			if (Pawn->TryGetArrayField(TEXT("mappings"), Mappings))
			{
				for (const TSharedPtr<FJsonValue>& Value : *Mappings)
				{
					const TSharedPtr<FJsonObject> Mapping = Value.IsValid() ? Value->AsObject() : nullptr;
					if (!Mapping.IsValid())
					{
						continue;
					}
					FPieKeyMapping& Out = Level.Mappings.AddDefaulted_GetRef();
					Mapping->TryGetStringField(TEXT("key"), Out.Key);
					Mapping->TryGetStringField(TEXT("action"), Out.Action);
					const TArray<TSharedPtr<FJsonValue>>* Components = nullptr;
					if (Mapping->TryGetArrayField(TEXT("value"), Components) && Components->Num() == 3)
					{
						Out.Value = FVector((*Components)[0]->AsNumber(), (*Components)[1]->AsNumber(), (*Components)[2]->AsNumber());
					}
				}
			}
			if (const TSharedPtr<FJsonObject> Abilities = ObjectField(Pawn, TEXT("abilities")))
			{
				Abilities->TryGetStringField(TEXT("attribute_set"), Level.AttributeSetClass);
				Abilities->TryGetStringField(TEXT("damage_action"), Level.DamageAction);
				Abilities->TryGetStringField(TEXT("damage_attribute"), Level.DamageAttribute);
				if (const TSharedPtr<FJsonObject> Values = ObjectField(Abilities, TEXT("attributes")))
				{
					for (const TPair<FString, TSharedPtr<FJsonValue>>& Value : Values->Values)
					{
						Level.Attributes.Add({Value.Key, static_cast<float>(Value.Value->AsNumber())});
					}
				}
			}
		}
		if (const TSharedPtr<FJsonObject> Hud = ObjectField(Root, TEXT("hud")))
		{
			Hud->TryGetStringField(TEXT("name"), Level.HudName);
			const TArray<TSharedPtr<FJsonValue>>* Buttons = nullptr;
			if (Hud->TryGetArrayField(TEXT("buttons"), Buttons))
			{
				for (const TSharedPtr<FJsonValue>& Value : *Buttons)
				{
					Level.Buttons.Add(ReadWidget(Value.IsValid() ? Value->AsObject() : nullptr));
				}
			}
			Level.TextBox = ReadWidget(ObjectField(Hud, TEXT("text_box")));
			const TArray<TSharedPtr<FJsonValue>>* Widgets = nullptr;
			if (Hud->TryGetArrayField(TEXT("widgets"), Widgets))
			{
				for (const TSharedPtr<FJsonValue>& Value : *Widgets)
				{
					const TSharedPtr<FJsonObject> Widget = Value.IsValid() ? Value->AsObject() : nullptr;
					StandIn::FPieHudWidget& Out = Level.HudWidgets.Add_GetRef(ReadWidget(Widget));
					if (Widget.IsValid())
					{
						Widget->TryGetStringField(TEXT("class"), Out.Class);
					}
				}
			}
			if (const TSharedPtr<FJsonObject> Extension = ObjectField(Hud, TEXT("extension")))
			{
				Extension->TryGetStringField(TEXT("class"), Level.HudExtensionClass);
				if (const TSharedPtr<FJsonObject> Properties = ObjectField(Extension, TEXT("properties")))
				{
					for (const TPair<FString, TSharedPtr<FJsonValue>>& Property : Properties->Values)
					{
						Level.HudExtensionProperties.Add({Property.Key, Property.Value->AsString()});
					}
				}
			}
		}
		OutLevel = MoveTemp(Level);
		return true;
	}

	FString FindProjectPieLevel()
	{
		const FString File = FPaths::Combine(FPaths::ProjectContentDir(), TEXT("StandIn"), TEXT("PlayLevel.json"));
		return FPaths::FileExists(File) ? File : FString();
	}

	UWorld* StartPieLevelSession(const FPieLevel& Level)
	{
		using namespace StandInPieLevel;
		EndPieLevelSession();
		TArray<UInputAction*> MappedActions;
		for (const FPieKeyMapping& Mapping : Level.Mappings)
		{
			UInputAction* Action = LoadObject<UInputAction>(nullptr, *Mapping.Action);
			if (!Action)
			{
				UE_LOG(LogStandInPieLevel, Error, TEXT("The play level maps %s to %s, which is no input action"), *Mapping.Key, *Mapping.Action);
				return nullptr;
			}
			MappedActions.Add(Action);
		}
		UWorld* World = StartPlaySession();
		FWorldContext* Context = World && GEngine ? GEngine->GetWorldContextFromWorld(World) : nullptr;
		if (!Context)
		{
			return nullptr;
		}

		TUniquePtr<FSession> Session = MakeUnique<FSession>();
		Session->Level = Level;
		Session->World = World;

		AGameModeBase* GameMode = SpawnNamed<AGameModeBase>(World, TEXT("GameMode"));
		GameMode->SpectatorClass = Level.bSpectatorClass ? ASpectatorPawn::StaticClass() : nullptr;
		APawn* Pawn = SpawnNamed<APawn>(World, Level.PawnName);
		APlayerController* Controller = SpawnNamed<APlayerController>(World, TEXT("PlayerController"));
		ULocalPlayer* LocalPlayer = NewObject<ULocalPlayer>(World, TEXT("LocalPlayer"), RF_Transient);
		LocalPlayer->PlayerController = Controller;
		Controller->SetPlayerForStandIn(LocalPlayer);
		Controller->Possess(Pawn);
		Session->Controller = Controller;
		if (Level.bEnhancedInput)
		{
			UEnhancedInputLocalPlayerSubsystem* Input = NewObject<UEnhancedInputLocalPlayerSubsystem>(LocalPlayer, NAME_None, RF_Transient);
			UInputMappingContext* Mappings = NewObject<UInputMappingContext>(LocalPlayer, TEXT("PawnMappings"), RF_Transient);
			for (int32 Index = 0; Index < Level.Mappings.Num(); ++Index)
			{
				Mappings->MapKey(MappedActions[Index], FKey(*Level.Mappings[Index].Key)).ValueForStandIn = Level.Mappings[Index].Value;
			}
			Input->AddMappingContext(Mappings, 0);
			LocalPlayer->AddSubsystemForStandIn(Input);
			Session->Input = Input;
		}
		if (!Level.AttributeSetClass.IsEmpty())
		{
			UAbilitySystemComponent* Abilities = GiveAbilities(Pawn, Level);
			Session->Abilities = Abilities;
			UEnhancedInputLocalPlayerSubsystem* Input = Session->Input.Get();
			FProperty* Damaged = Abilities ? FindAttributeProperty(Abilities->GetSpawnedAttributes()[0]->GetClass(), Level.DamageAttribute) : nullptr;
			if (Input && Damaged && !Level.DamageAction.IsEmpty())
			{
				const FString DamageAction = Level.DamageAction;
				Input->OnTriggeredForStandIn.AddWeakLambda(Abilities, [Abilities, Damaged, DamageAction](const UInputAction* Action, const FInputActionValue& Value) {
					if (Action && Action->GetPathName().Equals(DamageAction, ESearchCase::IgnoreCase))
					{
						const FGameplayAttribute Attribute(Damaged);
						Abilities->SetNumericAttributeBase(Attribute, Abilities->GetNumericAttribute(Attribute) - Value.Get<float>());
					}
				});
			}
		}
		if (!Level.HudWidgets.IsEmpty())
		{
			Session->HudWidget = MakeHudWidget(Controller, Level);
		}

		if (Level.bGameViewport)
		{
			const FVector2D ViewportSize(Level.ViewportSize.X, Level.ViewportSize.Y);
			const FVector2D ClientSize = Level.WindowClientSize.X > 0 && Level.WindowClientSize.Y > 0 ? Level.WindowClientSize : ViewportSize;
			TSharedRef<SOverlay> Hud = SNew(SOverlay);
			Place(*Hud, Level.WindowPosition, ClientSize);
			FSession* SessionPtr = Session.Get();
			for (const FPieHudWidget& Widget : Level.Buttons)
			{
				const int32 ClickIndex = Session->Clicks.Add(TPair<FString, int32>(Widget.Name, 0));
				TSharedRef<SButton> Button = SNew(SButton).OnClicked_Lambda([SessionPtr, ClickIndex]() {
					++SessionPtr->Clicks[ClickIndex].Value;
					return FReply::Handled();
				});
				Place(*Button, Level.WindowPosition + Widget.Position, Widget.Size);
				Hud->AddSlot()[Button];
			}
			if (!Level.TextBox.Name.IsEmpty())
			{
				Session->TextBox = SNew(SEditableTextBox);
				Place(*Session->TextBox, Level.WindowPosition + Level.TextBox.Position, Level.TextBox.Size);
				Hud->AddSlot()[Session->TextBox.ToSharedRef()];
			}
			Session->ViewportWidget = SNew(SViewport).Content(Hud);
			if (Level.bViewportWidgetLaidOut)
			{
				Place(*Session->ViewportWidget, Level.WindowPosition, ClientSize);
			}
			Session->Window = SNew(SWindow).Title(FText::FromString(TEXT("Play in editor"))).ScreenPosition(Level.WindowPosition).ClientSize(ClientSize);
			Session->Window->SetContent(Session->ViewportWidget.ToSharedRef());
			if (Level.bNativeWindow)
			{
				Session->Window->SetNativeWindowForStandIn(MakeShared<FNativeWindow>());
			}
			if (Level.bViewportClientHasWindow)
			{
				FSlateApplication::Get().AddWindow(Session->Window.ToSharedRef());
			}
			if (Session->TextBox.IsValid())
			{
				FSlateApplication::Get().SetUserFocus(0, Session->TextBox);
			}

			UGameViewportClient* Client = NewObject<UGameViewportClient>(GetTransientPackage(), NAME_None, RF_Transient);
			Session->ViewportClient = Client;
			Session->Viewport = MakeUnique<FViewport>(Client);
			Session->Viewport->SetSizeXYForStandIn(Level.ViewportSize);
			Client->SetUpForStandIn(World, Session->Viewport.Get(), Level.bViewportClientHasWindow ? Session->Window : nullptr,
				Session->ViewportWidget, LocalPlayer);
			Context->GameViewport = Client;
		}
		Current() = MoveTemp(Session);
		return World;
	}

	void EndPieLevelSession()
	{
		using namespace StandInPieLevel;
		TUniquePtr<FSession> Session = MoveTemp(Current());
		if (Session && Session->HudWidget.IsValid())
		{
			Session->HudWidget->RemoveFromParent();
		}
		EndPlaySession();
		if (Session && Session->Window.IsValid())
		{
			FSlateApplication::Get().RequestDestroyWindow(Session->Window.ToSharedRef());
			FSlateApplication::Get().ClearUserFocus(0);
		}
	}

	FPieLevelState GetPieLevelState()
	{
		using namespace StandInPieLevel;
		FPieLevelState State;
		const FSession* Session = Current().Get();
		if (!Session || !Session->World.IsValid())
		{
			return State;
		}
		State.bRunning = true;
		State.Clicks = Session->Clicks;
		State.Typed = Session->TextBox.IsValid() ? Session->TextBox->GetText().ToString() : FString();
		const APlayerController* Controller = Session->Controller.Get();
		const APawn* Pawn = Controller ? Controller->GetPawn() : nullptr;
		const ASpectatorPawn* Spectator = Controller ? Controller->GetSpectatorPawn() : nullptr;
		State.Pawn = Pawn ? Pawn->GetName() : TEXT("None");
		State.SpectatorPawn = Spectator ? Spectator->GetName() : TEXT("None");
		State.ControlRotation = Controller ? Controller->GetControlRotation() : FRotator(0.0, 0.0, 0.0);
		if (const UEnhancedInputLocalPlayerSubsystem* Input = Session->Input.Get())
		{
			for (const UEnhancedInputLocalPlayerSubsystem::FTriggerRecord& Trigger : Input->GetTriggersForStandIn())
			{
				State.Triggers.Add({Trigger.ActionPath, Trigger.Value.Get<FVector>(), Trigger.bInjected});
				if (!Session->Level.JumpAction.IsEmpty() && Trigger.ActionPath.Equals(Session->Level.JumpAction, ESearchCase::IgnoreCase))
				{
					++State.Jumps;
				}
			}
		}
		if (const UUserWidget* Hud = Session->HudWidget.Get(); Hud && Hud->WidgetTree)
		{
			for (const FPieHudWidget& Widget : Session->Level.HudWidgets)
			{
				const UWidget* Found = Hud->WidgetTree->FindWidget(FName(*Widget.Name));
				FPieLevelState::FHudValue Value;
				Value.Widget = Widget.Name;
				if (const UProgressBar* Bar = Cast<UProgressBar>(Found))
				{
					Value.bNumber = true;
					Value.Number = Bar->GetPercent();
				}
				else if (const USlider* Slider = Cast<USlider>(Found))
				{
					Value.bNumber = true;
					Value.Number = Slider->GetValue();
				}
				else if (const UTextBlock* Text = Cast<UTextBlock>(Found))
				{
					Value.Text = Text->GetText().ToString();
				}
				else
				{
					continue;
				}
				State.Hud.Add(Value);
			}
		}
		return State;
	}
}
