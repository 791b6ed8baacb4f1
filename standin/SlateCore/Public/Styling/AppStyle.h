// Stand-in for the engine's Styling/AppStyle.h: the application's style set ("EditorStyle" in the editor).
#pragma once

#include "CoreMinimal.h"
#include "Styling/ISlateStyle.h"

class FAppStyle
{
public:
	static const ISlateStyle& Get();
	static FName GetAppStyleSetName() { return FName(TEXT("EditorStyle")); }

	static const FSlateBrush* GetBrush(const FName& PropertyName, const ANSICHAR* Specifier = nullptr, const ISlateStyle* RequestingStyle = nullptr)
	{
		return Get().GetBrush(PropertyName, Specifier, RequestingStyle);
	}
	template <typename WidgetStyleType>
	static const WidgetStyleType& GetWidgetStyle(const FName PropertyName, const ANSICHAR* Specifier = nullptr,
		const ISlateStyle* RequestingStyle = nullptr)
	{
		return Get().GetWidgetStyle<WidgetStyleType>(PropertyName, Specifier, RequestingStyle);
	}
};
