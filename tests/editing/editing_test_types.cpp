// Registration of the editing tests' classes.
#include "EditingTestTypes.h"

#include "StandIn/Reflection.h"

// Expands to one complete registration block per class. All classes share the
// "/Script/EditingTests" package, so a use of the macro supplies just the class, its parent and
// its flags.
#define EDVAL_REGISTER(Class, Super, Flags) \
	STANDIN_BEGIN_CLASS(Class, Super, "/Script/EditingTests") \
		STANDIN_CLASS_FLAGS(Flags); \
	STANDIN_END_CLASS()

// Parents are listed before their children. Many names differ by a letter or two, while the parent
// and flags vary: UEdValCircla is abstract, UEdValCirclo is deprecated, and UEdValCirclz derives
// from UObject instead of UEdValShape.
EDVAL_REGISTER(UEdValShape, UObject, CLASS_None)
EDVAL_REGISTER(UEdValCircle, UEdValShape, CLASS_None)
EDVAL_REGISTER(UEdValCircles, UEdValShape, CLASS_None)
EDVAL_REGISTER(UEdValCirc, UEdValShape, CLASS_None)
EDVAL_REGISTER(UEdValCirclesXY, UEdValShape, CLASS_None)
EDVAL_REGISTER(UEdValCirclesXYZ, UEdValShape, CLASS_None)
EDVAL_REGISTER(UEdValCirclesWXYZ, UEdValShape, CLASS_None)
EDVAL_REGISTER(UEdValCircla, UEdValShape, CLASS_Abstract)
EDVAL_REGISTER(UEdValCirclo, UEdValShape, CLASS_Deprecated)
EDVAL_REGISTER(UEdValCirclz, UObject, CLASS_None)
EDVAL_REGISTER(UUndoerEdVal, UObject, CLASS_None)
EDVAL_REGISTER(AAnvilEdVal, UObject, CLASS_None)
EDVAL_REGISTER(UUUnitEdVal, UObject, CLASS_None)
EDVAL_REGISTER(UQzBase, UObject, CLASS_None)
EDVAL_REGISTER(UQzBaseX, UQzBase, CLASS_None)
EDVAL_REGISTER(UQzBaseXY, UQzBase, CLASS_None)
EDVAL_REGISTER(UQzBaseLongABCDE, UQzBase, CLASS_None)
EDVAL_REGISTER(UQzBaseLongABCDEF, UQzBase, CLASS_None)
EDVAL_REGISTER(UEdValAsset, UObject, CLASS_None)
EDVAL_REGISTER(UEdValSubAsset, UEdValAsset, CLASS_None)
EDVAL_REGISTER(UEdValOtherAsset, UObject, CLASS_None)
