/*
 * Records a property edit: the changed property also starts as the member property, the edited
 * objects are gathered, and names fall back to NAME_None for null properties.
 */
#include "UObject/UnrealType.h"

FPropertyChangedEvent::FPropertyChangedEvent(FProperty* InProperty, EPropertyChangeType::Type InChangeType,
	TArrayView<const UObject* const> InTopLevelObjects)
	: Property(InProperty)
	, MemberProperty(InProperty)
	, ChangeType(InChangeType)
{
	for (const UObject* Object : InTopLevelObjects)
	{
		TopLevelObjects.Add(Object);
	}
}

FName FPropertyChangedEvent::GetPropertyName() const
{
	return Property ? Property->GetFName() : NAME_None;
}

FName FPropertyChangedEvent::GetMemberPropertyName() const
{
	return MemberProperty ? MemberProperty->GetFName() : NAME_None;
}
