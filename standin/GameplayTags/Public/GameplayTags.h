// Stand-in for the engine's GameplayTags.h: the module's public headers.
#pragma once

#include "GameplayTagContainer.h"
#include "GameplayTagsManager.h"
