// Registration of the gameplay tag types.
#include "GameplayTagContainer.h"
#include "GameplayTagsManager.h"
#include "StandIn/Reflection.h"

STANDIN_BEGIN_STRUCT(FGameplayTag, "/Script/GameplayTags")
	STANDIN_TYPE_META("BlueprintType");
	STANDIN_PROPERTY(TagName, CPF_Edit | CPF_EditConst | CPF_SaveGame, "Category=GameplayTags");
STANDIN_END_STRUCT()

STANDIN_BEGIN_STRUCT(FGameplayTagContainer, "/Script/GameplayTags")
	STANDIN_TYPE_META("BlueprintType");
	STANDIN_PROPERTY(GameplayTags, CPF_BlueprintVisible | CPF_SaveGame, "Category=GameplayTags");
	STANDIN_PROPERTY(ParentTags, CPF_Transient);
STANDIN_END_STRUCT()

STANDIN_BEGIN_CLASS(UGameplayTagsManager, UObject, "/Script/GameplayTags")
STANDIN_END_CLASS()
