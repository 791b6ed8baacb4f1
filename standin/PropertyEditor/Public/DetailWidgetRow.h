// Stand-in for the engine's DetailWidgetRow.h: a custom row of a details panel and its name, value and whole-row widgets.
#pragma once

#include "CoreMinimal.h"
#include "Misc/Optional.h"
#include "Types/SlateEnums.h"
#include "Widgets/SNullWidget.h"
#include "Widgets/SWidget.h"

class FDetailWidgetRow;

class FDetailWidgetDecl
{
public:
	explicit FDetailWidgetDecl(FDetailWidgetRow& InParent)
		: Widget(SNullWidget::NullWidget)
		, Parent(&InParent)
	{
	}

	FDetailWidgetRow& operator[](const TSharedRef<SWidget>& InWidget);

	FDetailWidgetDecl& HAlign(EHorizontalAlignment InAlignment)
	{
		HorizontalAlignment = InAlignment;
		return *this;
	}
	FDetailWidgetDecl& VAlign(EVerticalAlignment InAlignment)
	{
		VerticalAlignment = InAlignment;
		return *this;
	}
	FDetailWidgetDecl& MinDesiredWidth(TOptional<float> InMinWidth)
	{
		MinWidth = InMinWidth;
		return *this;
	}
	FDetailWidgetDecl& MaxDesiredWidth(TOptional<float> InMaxWidth)
	{
		MaxWidth = InMaxWidth;
		return *this;
	}

	TSharedRef<SWidget> Widget;
	EHorizontalAlignment HorizontalAlignment = HAlign_Left;
	EVerticalAlignment VerticalAlignment = VAlign_Center;
	TOptional<float> MinWidth;
	TOptional<float> MaxWidth;

private:
	FDetailWidgetRow* Parent;
};

class FDetailWidgetRow
{
public:
	FDetailWidgetRow()
		: NameWidget(*this)
		, ValueWidget(*this)
		, WholeRowWidget(*this)
	{
	}

	FDetailWidgetRow(const FDetailWidgetRow&) = delete;
	FDetailWidgetRow& operator=(const FDetailWidgetRow&) = delete;

	FDetailWidgetDecl& NameContent()
	{
		bHasNameContent = true;
		return NameWidget;
	}
	FDetailWidgetDecl& ValueContent()
	{
		bHasValueContent = true;
		return ValueWidget;
	}
	FDetailWidgetDecl& WholeRowContent()
	{
		bHasWholeRowContent = true;
		return WholeRowWidget;
	}
	// The text that the panel's search box matches against this row.
	FDetailWidgetRow& FilterString(const FText& InFilterString)
	{
		FilterTextString = InFilterString;
		return *this;
	}

	bool HasNameContent() const { return bHasNameContent; }
	bool HasValueContent() const { return bHasValueContent; }
	bool HasWholeRowContent() const { return bHasWholeRowContent; }

	FText FilterTextString;
	FDetailWidgetDecl NameWidget;
	FDetailWidgetDecl ValueWidget;
	FDetailWidgetDecl WholeRowWidget;

private:
	bool bHasNameContent = false;
	bool bHasValueContent = false;
	bool bHasWholeRowContent = false;
};

inline FDetailWidgetRow& FDetailWidgetDecl::operator[](const TSharedRef<SWidget>& InWidget)
{
	Widget = InWidget;
	return *Parent;
}
