// Stand-in for the engine's Blueprint/UserWidget.h: a widget made of a widget tree, owned by a player.
// Adding it to the viewport constructs it (the class extensions' Construct runs), removing it destructs it.
#pragma once

#include "Blueprint/WidgetTree.h"
#include "Components/Widget.h"
#include "CoreMinimal.h"

class APlayerController;
class UWorld;

UCLASS(Abstract, Blueprintable)
class UMG_API UUserWidget : public UWidget
{
	GENERATED_BODY()

public:

	APlayerController* GetOwningPlayer() const { return OwningPlayer; }
	void SetOwningPlayer(APlayerController* LocalPlayerController) { OwningPlayer = LocalPlayerController; }
	// The owning player's world, else the world of the outer chain.
	virtual UWorld* GetWorld() const override;

	void AddToViewport(int32 ZOrder = 0);
	void RemoveFromParent();
	bool IsInViewport() const { return bConstructedForStandIn; }

	UPROPERTY(Transient)
	UWidgetTree* WidgetTree = nullptr;

protected:
	virtual void NativeConstruct();
	virtual void NativeDestruct();

private:
	UPROPERTY(Transient)
	APlayerController* OwningPlayer = nullptr;

	bool bConstructedForStandIn = false;
};

// Makes a user widget of the class owned by the player (outer: the player's world or the transient package).
UMG_API UUserWidget* CreateWidget(APlayerController* OwningPlayer, TSubclassOf<UUserWidget> UserWidgetClass, FName WidgetName = NAME_None);
template <typename T = UUserWidget>
T* CreateWidget(APlayerController* OwningPlayer, TSubclassOf<UUserWidget> UserWidgetClass = T::StaticClass(), FName WidgetName = NAME_None)
{
	return Cast<T>(CreateWidget(OwningPlayer, UserWidgetClass, WidgetName));
}
