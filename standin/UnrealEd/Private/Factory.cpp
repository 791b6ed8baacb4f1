// UFactory: the base of asset factories.
#include "Factories/Factory.h"

#include "StandIn/Reflection.h"

STANDIN_BEGIN_CLASS(UFactory, UObject, "/Script/UnrealEd")
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
	STANDIN_PROPERTY(SupportedClass, CPF_None);
STANDIN_END_CLASS()
