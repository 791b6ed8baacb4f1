// Stand-in for the engine's Internationalization/Internationalization.h: the LOCTEXT, NSLOCTEXT and INVTEXT macros.
#pragma once

#include "CoreTypes.h"
#include "Internationalization/Text.h"

// LOCTEXT takes its namespace from the LOCTEXT_NAMESPACE macro the including file defines.
#define LOCTEXT(InKey, InTextLiteral) FText::AsLocalizable_Advanced(TEXT(LOCTEXT_NAMESPACE), TEXT(InKey), TEXT(InTextLiteral))
#define NSLOCTEXT(InNamespace, InKey, InTextLiteral) FText::AsLocalizable_Advanced(TEXT(InNamespace), TEXT(InKey), TEXT(InTextLiteral))
#define INVTEXT(InTextLiteral) FText::AsCultureInvariant(TEXT(InTextLiteral))
