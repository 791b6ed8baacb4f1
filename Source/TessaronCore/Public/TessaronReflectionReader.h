#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"

class FProperty;
class UObject;

// Renders reflected values as JSON for action results. It only reads: references come out as path strings
// and are never followed or loaded. Password fields (PasswordField metadata) are never rendered.
class TESSARONCORE_API FTessaronReflectionReader
{
public:
	// Every property of the object's class and its supers, minus deprecated, transient, duplicate-transient
	// and password properties and those of UObject itself; null for a null object.
	static TSharedPtr<FJsonObject> PropertiesToJsonObject(UObject* Object);

	// One value (element 0 of a fixed-size array); Owner is only the context of text exports. Never null: a
	// null property or address, or a password property, gives a JSON null.
	static TSharedPtr<FJsonValue> PropertyToJsonValue(const FProperty* Property, const void* ValuePtr, const UObject* Owner);

	// Whether the property holds a secret that must not leave the editor.
	static bool IsSecretProperty(const FProperty* Property);
};
