#include "StandIn/DetailsPanel.h"

#include "DetailCategoryBuilder.h"
#include "DetailLayoutBuilder.h"
#include "IDetailPropertyRow.h"
#include "Modules/ModuleManager.h"
#include "PropertyEditorModule.h"
#include "PropertyHandle.h"
#include "UObject/Class.h"
#include "UObject/UObjectGlobals.h"
#include "UObject/UnrealType.h"

#include <limits>

namespace StandIn
{
	const TCHAR* const MaskedValueText = TEXT("\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
}

namespace
{
	FString CategoryOf(const FProperty* Property)
	{
		const FString& Category = Property->GetMetaData(TEXT("Category"));
		if (!Category.IsEmpty())
		{
			return Category;
		}
		const UStruct* Owner = Property->GetOwnerStruct();
		return Owner ? Owner->GetName() : FString(TEXT("Default"));
	}

	FString DisplayValueOf(const FProperty* Property, const UObject* Object)
	{
		FString Value;
		Property->ExportTextItem_InContainer(Value, Object, Object, const_cast<UObject*>(Object), PPF_None);
		if (Property->GetBoolMetaData(TEXT("PasswordField")) && !Value.IsEmpty())
		{
			return StandIn::MaskedValueText;
		}
		return Value;
	}

	StandIn::FDetailsPanelRow MakePropertyRow(const FProperty* Property, const UObject* Object)
	{
		StandIn::FDetailsPanelRow Row;
		Row.PropertyName = Property->GetFName();
		Row.DisplayName = Property->GetDisplayNameText();
		Row.FilterText = Row.DisplayName;
		Row.bAdvanced = Property->HasAnyPropertyFlags(CPF_AdvancedDisplay);
		Row.DisplayValue = DisplayValueOf(Property, Object);
		return Row;
	}

	// Edits one row of a category; holds the row by index because the category's rows may move.
	class FRecordedPropertyRow : public IDetailPropertyRow
	{
	public:
		FRecordedPropertyRow(TArray<StandIn::FDetailsPanelRow>& InRows, int32 InIndex)
			: Rows(InRows)
			, Index(InIndex)
		{
		}

		IDetailPropertyRow& DisplayName(const FText& InDisplayName) override
		{
			Rows[Index].DisplayName = InDisplayName;
			Rows[Index].FilterText = InDisplayName;
			return *this;
		}
		IDetailPropertyRow& ToolTip(const FText& InToolTip) override { return *this; }
		IDetailPropertyRow& ShouldAutoExpand(bool bForceExpansion) override { return *this; }

	private:
		TArray<StandIn::FDetailsPanelRow>& Rows;
		int32 Index;
	};

	class FRecordedPropertyHandle : public IPropertyHandle
	{
	public:
		explicit FRecordedPropertyHandle(FProperty* InProperty)
			: Property(InProperty)
		{
		}

		bool IsValidHandle() const override { return Property != nullptr; }
		FProperty* GetProperty() const override { return Property; }
		FText GetPropertyDisplayName() const override { return Property ? Property->GetDisplayNameText() : FText::GetEmpty(); }
		FName GetDefaultCategoryName() const override { return Property ? FName(*CategoryOf(Property)) : NAME_None; }

	private:
		FProperty* Property;
	};

	class FRecordedLayout;

	class FRecordedCategory : public IDetailCategoryBuilder
	{
	public:
		FRecordedCategory(FRecordedLayout& InLayout, FString InName)
			: Layout(InLayout)
			, Name(MoveTemp(InName))
		{
		}

		IDetailPropertyRow& AddProperty(FName PropertyPath, UClass* ClassOutermost, FName InstanceName, EPropertyLocation::Type Location) override;
		IDetailPropertyRow& AddProperty(TSharedPtr<IPropertyHandle> PropertyHandle, EPropertyLocation::Type Location) override
		{
			return AddProperty(PropertyHandle.IsValid() && PropertyHandle->GetProperty() ? PropertyHandle->GetProperty()->GetFName() : NAME_None, nullptr,
				NAME_None, Location);
		}
		FDetailWidgetRow& AddCustomRow(const FText& FilterString, bool bForAdvanced) override
		{
			StandIn::FDetailsPanelRow Row;
			Row.bCustom = true;
			Row.bAdvanced = bForAdvanced;
			Row.CustomRow = MakeShared<FDetailWidgetRow>();
			Row.CustomRow->FilterString(FilterString);
			Rows.Add(MoveTemp(Row));
			return *Rows.Last().CustomRow;
		}
		FName GetName() const override { return FName(*Name); }
		void InitiallyCollapsed(bool bShouldBeInitiallyCollapsed) override {}

		FRecordedLayout& Layout;
		FString Name;
		bool bCustomized = false;
		TArray<StandIn::FDetailsPanelRow> Rows;
		TArray<TSharedRef<FRecordedPropertyRow>> RowEditors;
	};

	class FRecordedLayout : public IDetailLayoutBuilder
	{
	public:
		explicit FRecordedLayout(UObject* InObject)
			: Object(InObject)
		{
		}

		IDetailCategoryBuilder& EditCategory(FName CategoryName, const FText& NewLocalizedDisplayName, ECategoryPriority::Type CategoryType) override
		{
			return FindOrAddCategory(CategoryName.ToString(), true);
		}
		TSharedRef<IPropertyHandle> GetProperty(const FName PropertyPath, const UStruct* ClassOutermost, FName InstanceName) override
		{
			return MakeShared<FRecordedPropertyHandle>(FindFProperty<FProperty>(Object->GetClass(), PropertyPath));
		}
		void HideProperty(const FName PropertyPath, const UStruct* ClassOutermost, FName InstanceName) override { Placed.Add(PropertyPath); }
		void HideCategory(FName CategoryName) override { HiddenCategories.Add(CategoryName.ToString()); }
		void GetObjectsBeingCustomized(TArray<TWeakObjectPtr<UObject>>& OutObjects) const override { OutObjects.Add(Object); }

		FRecordedCategory& FindOrAddCategory(const FString& Name, bool bCustomized)
		{
			for (const TSharedRef<FRecordedCategory>& Category : Categories)
			{
				if (Category->Name.Equals(Name, ESearchCase::IgnoreCase))
				{
					Category->bCustomized |= bCustomized;
					return *Category;
				}
			}
			TSharedRef<FRecordedCategory> Category = MakeShared<FRecordedCategory>(*this, Name);
			Category->bCustomized = bCustomized;
			Categories.Add(Category);
			return *Category;
		}

		UObject* Object;
		TArray<TSharedRef<FRecordedCategory>> Categories;
		TSet<FName> Placed;
		TSet<FString> HiddenCategories;
	};

	IDetailPropertyRow& FRecordedCategory::AddProperty(FName PropertyPath, UClass* ClassOutermost, FName InstanceName, EPropertyLocation::Type Location)
	{
		const FProperty* Property = FindFProperty<FProperty>(Layout.Object->GetClass(), PropertyPath);
		StandIn::FDetailsPanelRow Row;
		if (Property)
		{
			Row = MakePropertyRow(Property, Layout.Object);
			Layout.Placed.Add(PropertyPath);
		}
		else
		{
			Row.PropertyName = PropertyPath;
		}
		Row.bAdvanced = Location == EPropertyLocation::Advanced || (Location == EPropertyLocation::Default && Row.bAdvanced);
		const int32 Index = Rows.Add(MoveTemp(Row));
		TSharedRef<FRecordedPropertyRow> Editor = MakeShared<FRecordedPropertyRow>(Rows, Index);
		RowEditors.Add(Editor);
		return *Editor;
	}

	FPropertyEditorModule* GetPropertyEditor()
	{
		return FModuleManager::GetModulePtr<FPropertyEditorModule>(TEXT("PropertyEditor"));
	}

	// A scratch value of the property's type, aligned for it.
	class FScratchValue
	{
	public:
		explicit FScratchValue(const FProperty* InProperty)
			: Property(InProperty)
		{
			const int32 Alignment = FMath::Max(1, Property->GetMinAlignment());
			Storage.SetNumZeroed(Property->GetElementSize() + Alignment);
			Data = Storage.GetData() + ((Alignment - ((UPTRINT)Storage.GetData() % Alignment)) % Alignment);
			Property->InitializeValue(Data);
		}
		~FScratchValue() { Property->DestroyValue(Data); }

		void* Get() const { return Data; }

	private:
		const FProperty* Property;
		TArray<uint8> Storage;
		void* Data;
	};

	void ClampNumeric(const FProperty* Property, void* Value)
	{
		const FNumericProperty* Numeric = CastField<FNumericProperty>(Property);
		if (!Numeric || Numeric->IsEnum())
		{
			return;
		}
		const FString* Min = Property->FindMetaData(TEXT("ClampMin"));
		const FString* Max = Property->FindMetaData(TEXT("ClampMax"));
		if (Numeric->IsFloatingPoint())
		{
			double Current = Numeric->GetFloatingPointPropertyValue(Value);
			if (Min && !Min->IsEmpty())
			{
				Current = FMath::Max(Current, FCString::Atod(**Min));
			}
			if (Max && !Max->IsEmpty())
			{
				Current = FMath::Min(Current, FCString::Atod(**Max));
			}
			Numeric->SetFloatingPointPropertyValue(Value, Current);
			return;
		}
		int64 Current = Numeric->GetSignedIntPropertyValue(Value);
		if (Min && !Min->IsEmpty())
		{
			Current = FMath::Max(Current, FCString::Atoi64(**Min));
		}
		if (Max && !Max->IsEmpty())
		{
			Current = FMath::Min(Current, FCString::Atoi64(**Max));
		}
		Numeric->SetIntPropertyValue(Value, Current);
	}

	// The options a GetOptions function offers, or false when the property has none.
	bool GetOptions(UObject* Object, const FProperty* Property, TArray<FString>& OutOptions)
	{
		const FString* FunctionName = Property->FindMetaData(TEXT("GetOptions"));
		if (!FunctionName || FunctionName->IsEmpty())
		{
			return false;
		}
		UFunction* Function = Object->FindFunction(FName(**FunctionName, FNAME_Find));
		FProperty* Return = Function ? Function->GetReturnProperty() : nullptr;
		FArrayProperty* ReturnArray = CastField<FArrayProperty>(Return);
		if (!ReturnArray)
		{
			return false;
		}
		TArray<uint8> Block;
		Block.SetNumZeroed(Function->ParmsSize + 16);
		uint8* Aligned = Block.GetData() + ((16 - ((UPTRINT)Block.GetData() % 16)) % 16);
		for (TFieldIterator<FProperty> It(Function); It; ++It)
		{
			It->InitializeValue_InContainer(Aligned);
		}
		Object->ProcessEvent(Function, Aligned);
		FScriptArrayHelper Helper(ReturnArray, ReturnArray->ContainerPtrToValuePtr<void>(Aligned));
		for (int32 Index = 0; Index < Helper.Num(); ++Index)
		{
			FString Option;
			ReturnArray->Inner->ExportTextItem_Direct(Option, Helper.GetRawPtr(Index), Helper.GetRawPtr(Index), Object, PPF_None);
			OutOptions.Add(Option);
		}
		for (TFieldIterator<FProperty> It(Function); It; ++It)
		{
			It->DestroyValue_InContainer(Aligned);
		}
		return true;
	}
}

namespace StandIn
{
	TSharedRef<FDetailsPanel> FDetailsPanel::Build(UObject* Object)
	{
		TSharedRef<FDetailsPanel> Panel = MakeShared<FDetailsPanel>();
		FRecordedLayout Layout(Object);
		// Categories in the order their first property is declared, customized ones included.
		for (TFieldIterator<FProperty> It(Object->GetClass()); It; ++It)
		{
			if (It->HasAnyPropertyFlags(CPF_Edit))
			{
				Layout.FindOrAddCategory(CategoryOf(*It), false);
			}
		}
		if (FPropertyEditorModule* PropertyEditor = GetPropertyEditor())
		{
			for (const UClass* Class = Object->GetClass(); Class; Class = Class->GetSuperClass())
			{
				const FOnGetDetailCustomizationInstance Factory = PropertyEditor->FindCustomClassLayout(Class->GetFName());
				if (Factory.IsBound())
				{
					TSharedRef<IDetailCustomization> Customization = Factory.Execute();
					Customization->CustomizeDetails(Layout);
					Panel->Customizations.Add(Customization);
				}
			}
		}
		for (TFieldIterator<FProperty> It(Object->GetClass()); It; ++It)
		{
			if (!It->HasAnyPropertyFlags(CPF_Edit) || Layout.Placed.Contains(It->GetFName()))
			{
				continue;
			}
			Layout.FindOrAddCategory(CategoryOf(*It), false).Rows.Add(MakePropertyRow(*It, Object));
		}
		for (const TSharedRef<FRecordedCategory>& Category : Layout.Categories)
		{
			if (Layout.HiddenCategories.Contains(Category->Name) || Category->Rows.Num() == 0)
			{
				continue;
			}
			FDetailsPanelCategory Out;
			Out.Name = Category->Name;
			Out.bCustomized = Category->bCustomized;
			Out.Rows = Category->Rows;
			for (FDetailsPanelRow& Row : Out.Rows)
			{
				if (Row.bCustom && Row.CustomRow.IsValid())
				{
					Row.FilterText = Row.CustomRow->FilterTextString;
				}
			}
			Panel->Categories.Add(MoveTemp(Out));
		}
		return Panel;
	}

	const FDetailsPanelCategory* FDetailsPanel::FindCategory(const FString& Name) const
	{
		return Categories.FindByPredicate([&Name](const FDetailsPanelCategory& Category) { return Category.Name.Equals(Name, ESearchCase::IgnoreCase); });
	}

	TArray<FDetailsPanelRow> FDetailsPanel::Search(const FString& Text) const
	{
		TArray<FDetailsPanelRow> Found;
		for (const FDetailsPanelCategory& Category : Categories)
		{
			for (const FDetailsPanelRow& Row : Category.Rows)
			{
				if (Row.FilterText.ToString().Contains(Text, ESearchCase::IgnoreCase))
				{
					Found.Add(Row);
				}
			}
		}
		return Found;
	}

	bool CanEditInPanel(const UObject* Object, FName PropertyName)
	{
		const FProperty* Property = Object ? FindFProperty<FProperty>(Object->GetClass(), PropertyName) : nullptr;
		if (!Property || !Property->HasAnyPropertyFlags(CPF_Edit) || Property->HasAnyPropertyFlags(CPF_EditConst) || !Object->CanEditChange(Property))
		{
			return false;
		}
		const FString* Condition = Property->FindMetaData(TEXT("EditCondition"));
		if (!Condition || Condition->IsEmpty())
		{
			return true;
		}
		bool bValid = false;
		const bool bHolds = EvaluateEditCondition(Object, *Condition, bValid);
		// An expression the panel cannot read leaves the property editable, as the engine does.
		return !bValid || bHolds;
	}

	EPanelEditResult EditPropertyInPanel(UObject* Object, FName PropertyName, const FString& ValueText)
	{
		FProperty* Property = Object ? FindFProperty<FProperty>(Object->GetClass(), PropertyName) : nullptr;
		if (!Property)
		{
			return EPanelEditResult::UnknownProperty;
		}
		if (!CanEditInPanel(Object, PropertyName))
		{
			return EPanelEditResult::NotEditable;
		}
		FScratchValue NewValue(Property);
		Property->CopySingleValue(NewValue.Get(), Property->ContainerPtrToValuePtr<void>(Object));
		if (!Property->ImportText_Direct(*ValueText, NewValue.Get(), Object, PPF_None))
		{
			return EPanelEditResult::InvalidValue;
		}
		TArray<FString> Options;
		if (GetOptions(Object, Property, Options))
		{
			FString Chosen;
			Property->ExportTextItem_Direct(Chosen, NewValue.Get(), NewValue.Get(), Object, PPF_None);
			if (!Options.Contains(Chosen))
			{
				return EPanelEditResult::InvalidValue;
			}
		}
		ClampNumeric(Property, NewValue.Get());

		Object->PreEditChange(Property);
		Property->CopySingleValue(Property->ContainerPtrToValuePtr<void>(Object), NewValue.Get());
		TArray<const UObject*> EditedObjects;
		EditedObjects.Add(Object);
		FPropertyChangedEvent Event(Property, EPropertyChangeType::ValueSet, EditedObjects);
		Object->PostEditChangeProperty(Event);

		const UClass* Class = Object->GetClass();
		if (Class->HasAnyClassFlags(CLASS_DefaultConfig))
		{
			Object->TryUpdateDefaultConfigFile();
		}
		else if (Class->HasAnyClassFlags(CLASS_Config))
		{
			Object->SaveConfig();
		}
		return EPanelEditResult::Changed;
	}
}
