// Stand-in for the engine's Widgets/DeclarativeSyntaxSupport.h: SNew and the SLATE_BEGIN_ARGS family that declare a widget's arguments.
#pragma once

#include "CoreMinimal.h"
#include "Misc/Attribute.h"
#include "Styling/ISlateStyle.h"
#include "Widgets/SWidget.h"

// Arguments every widget takes.
template <typename WidgetType>
struct TSlateBaseNamedArgs
{
	using WidgetArgsType = typename WidgetType::FArguments;

	TAttribute<FText> _ToolTipText;
	TAttribute<bool> _IsEnabled = true;

	WidgetArgsType& ToolTipText(const TAttribute<FText>& InToolTipText)
	{
		_ToolTipText = InToolTipText;
		return static_cast<WidgetArgsType&>(*this);
	}
	WidgetArgsType& IsEnabled(const TAttribute<bool>& InIsEnabled)
	{
		_IsEnabled = InIsEnabled;
		return static_cast<WidgetArgsType&>(*this);
	}
	template <typename FunctorType>
	WidgetArgsType& IsEnabled_Lambda(FunctorType&& InFunctor)
	{
		_IsEnabled = TAttribute<bool>::CreateLambda(Forward<FunctorType>(InFunctor));
		return static_cast<WidgetArgsType&>(*this);
	}
};

#define SLATE_BEGIN_ARGS(WidgetType) \
public: \
	struct FArguments : public TSlateBaseNamedArgs<WidgetType> \
	{ \
		using WidgetArgsType = FArguments; \
		FArguments()

#define SLATE_END_ARGS() \
	};

#define SLATE_ATTRIBUTE(AttrType, AttrName) \
	TAttribute<AttrType> _##AttrName; \
	WidgetArgsType& AttrName(const TAttribute<AttrType>& InAttribute) \
	{ \
		_##AttrName = InAttribute; \
		return *this; \
	} \
	template <typename FunctorType> \
	WidgetArgsType& AttrName##_Lambda(FunctorType&& InFunctor) \
	{ \
		_##AttrName = TAttribute<AttrType>::CreateLambda(Forward<FunctorType>(InFunctor)); \
		return *this; \
	}

// A style given by pointer, or by a style set and the entry's name.
#define SLATE_STYLE_ARGUMENT(ArgType, ArgName) \
	const ArgType* _##ArgName = nullptr; \
	WidgetArgsType& ArgName(const ArgType* InArg) \
	{ \
		_##ArgName = InArg; \
		return *this; \
	} \
	WidgetArgsType& ArgName(const ISlateStyle* InSlateStyle, const FName& StyleName) \
	{ \
		_##ArgName = &InSlateStyle->template GetWidgetStyle<ArgType>(StyleName); \
		return *this; \
	}

// The widget's one child, given as SNew(W)[Child] or SNew(W).SlotName()[Child].
#define SLATE_DEFAULT_SLOT(DeclarationType, SlotName) \
	TSharedPtr<SWidget> _##SlotName; \
	struct F##SlotName##NamedSlot \
	{ \
		WidgetArgsType& Owner; \
		WidgetArgsType& operator[](TSharedRef<SWidget> InChild) \
		{ \
			Owner._##SlotName = InChild; \
			return Owner; \
		} \
	}; \
	F##SlotName##NamedSlot SlotName() { return F##SlotName##NamedSlot{*this}; } \
	WidgetArgsType& operator[](TSharedRef<SWidget> InChild) \
	{ \
		_##SlotName = InChild; \
		return *this; \
	}

#define SLATE_ARGUMENT(ArgType, ArgName) \
	ArgType _##ArgName; \
	WidgetArgsType& ArgName(ArgType InArg) \
	{ \
		_##ArgName = MoveTemp(InArg); \
		return *this; \
	}

#define SLATE_EVENT(DelegateName, EventName) \
	DelegateName _##EventName; \
	WidgetArgsType& EventName(const DelegateName& InDelegate) \
	{ \
		_##EventName = InDelegate; \
		return *this; \
	} \
	template <typename FunctorType> \
	WidgetArgsType& EventName##_Lambda(FunctorType&& InFunctor) \
	{ \
		_##EventName = DelegateName::CreateLambda(Forward<FunctorType>(InFunctor)); \
		return *this; \
	}

namespace StandIn::Slate
{
	// What SNew builds: "MakeTDecl<W>(...) <<= W::FArguments().Arg(...)": <<= binds after the argument
	// calls, then constructs the widget with them.
	template <typename WidgetType>
	struct TDecl
	{
		FName TypeName;

		TSharedRef<WidgetType> operator<<=(const typename WidgetType::FArguments& InArgs) const
		{
			TSharedRef<WidgetType> Widget = MakeShared<WidgetType>();
			Widget->SWidgetConstruct(TypeName, InArgs._ToolTipText, InArgs._IsEnabled);
			Widget->Construct(InArgs);
			return Widget;
		}
	};

	template <typename WidgetType>
	TDecl<WidgetType> MakeTDecl(const TCHAR* InTypeName)
	{
		return TDecl<WidgetType>{FName(InTypeName)};
	}
}

#define SNew(WidgetType, ...) ::StandIn::Slate::MakeTDecl<WidgetType>(TEXT(#WidgetType)) <<= typename WidgetType::FArguments()
#define SAssignNew(ExposeAs, WidgetType, ...) ExposeAs = SNew(WidgetType)
