// Stand-in only: a details panel that records its layout (rows, widgets, search) and edits properties as the
// Project Settings page does, for tests.
#pragma once

#include "CoreMinimal.h"
#include "DetailWidgetRow.h"
#include "IDetailCustomization.h"
#include "Misc/Optional.h"

class FProperty;
class UObject;

namespace StandIn
{
	struct FDetailsPanelRow
	{
		// Set for property rows, empty for custom rows.
		FName PropertyName;
		FText DisplayName;
		bool bCustom = false;
		bool bAdvanced = false;
		// What the search box matches: the display name, or the custom row's filter string.
		FText FilterText;
		// The value as the panel shows it; PasswordField values are masked.
		FString DisplayValue;
		// The custom row (widgets, desired widths) when bCustom.
		TSharedPtr<FDetailWidgetRow> CustomRow;
	};

	struct FDetailsPanelCategory
	{
		// The full category path ("Tool Presets|Namespaces").
		FString Name;
		bool bCustomized = false;
		TArray<FDetailsPanelRow> Rows;
	};

	class FDetailsPanel
	{
	public:
		// Lays the object out: the customizations registered for its class (and supers) with the
		// "PropertyEditor" module run first, then every other editable property goes to its Category in
		// declaration order.
		static TSharedRef<FDetailsPanel> Build(UObject* Object);

		const TArray<FDetailsPanelCategory>& GetCategories() const { return Categories; }
		const FDetailsPanelCategory* FindCategory(const FString& Name) const;
		// The rows whose filter text contains Text (without case), as the panel's search box shows them.
		TArray<FDetailsPanelRow> Search(const FString& Text) const;

		TArray<FDetailsPanelCategory> Categories;
		// Kept alive while the panel exists: row widgets may call back into them.
		TArray<TSharedRef<IDetailCustomization>> Customizations;
	};

	// Text shown for a PasswordField value (never reveals the value or its length).
	extern const TCHAR* const MaskedValueText;

	enum class EPanelEditResult
	{
		Changed,
		UnknownProperty,
		NotEditable,
		InvalidValue,
	};

	// Whether the panel lets the user edit the property now: editable, not EditConst, EditCondition true.
	bool CanEditInPanel(const UObject* Object, FName PropertyName);

	// Evaluates an EditCondition ("bFlag", "!bFlag", "Preset==EPreset::Custom", "A && (B || !C)").
	// bOutValid is false when the expression names something unknown.
	bool EvaluateEditCondition(const UObject* Object, const FString& Expression, bool& bOutValid);

	// Edits one property as the Project Settings page does: refuses properties the user cannot edit now,
	// parses the text (a value not among GetOptions is refused), clamps to ClampMin/ClampMax, then
	// PreEditChange, the new value, PostEditChangeProperty, and saves the object (the default config file
	// for defaultconfig classes, else SaveConfig).
	EPanelEditResult EditPropertyInPanel(UObject* Object, FName PropertyName, const FString& ValueText);
}
