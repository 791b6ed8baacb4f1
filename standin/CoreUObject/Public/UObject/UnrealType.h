// Stand-in for the engine's UObject/UnrealType.h: the property kinds (FProperty and its subclasses), the container
// helpers, field iteration and the edit-change event. The stand-in keeps them in StandIn/Properties/.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Class.h"
#include "UObject/Field.h"
#include "UObject/ObjectMacros.h"

#include "StandIn/Properties/Property.h"
#include "StandIn/Properties/NumericProperties.h"
#include "StandIn/Properties/ScalarProperties.h"
#include "StandIn/Properties/ObjectProperties.h"
#include "StandIn/Properties/ContainerProperties.h"
#include "StandIn/Properties/FieldIteration.h"
#include "UObject/PropertyHelper.h"
