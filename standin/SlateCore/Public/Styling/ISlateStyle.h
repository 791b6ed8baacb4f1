// Stand-in for the engine's Styling/ISlateStyle.h: a named set of brushes and widget styles. The stand-in
// knows no style set's content: every entry asked for exists and remembers its set and name (whether the
// engine's set has that entry is not checked), and asking twice gives the same object.
#pragma once

#include "CoreMinimal.h"
#include "Fonts/SlateFontInfo.h"
#include "Styling/SlateBrush.h"
#include "Styling/SlateWidgetStyle.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

class ISlateStyle
{
public:
	explicit ISlateStyle(const FName InStyleSetName)
		: StyleSetName(InStyleSetName)
	{
	}
	virtual ~ISlateStyle() = default;

	const FName& GetStyleSetName() const { return StyleSetName; }

	// The brush of PropertyName followed by Specifier.
	const FSlateBrush* GetBrush(const FName PropertyName, const ANSICHAR* Specifier = nullptr, const ISlateStyle* RequestingStyle = nullptr) const;

	template <typename WidgetStyleType>
	const WidgetStyleType& GetWidgetStyle(const FName PropertyName, const ANSICHAR* Specifier = nullptr,
		const ISlateStyle* RequestingStyle = nullptr) const
	{
		static std::mutex Mutex;
		static std::map<std::string, std::unique_ptr<WidgetStyleType>> Styles;
		const FName Name = JoinName(PropertyName, Specifier);
		const std::string Key = MakeKey(Name);
		std::lock_guard<std::mutex> Lock(Mutex);
		std::unique_ptr<WidgetStyleType>& Style = Styles[Key];
		if (!Style)
		{
			Style = std::make_unique<WidgetStyleType>();
			Style->SetStyleNameForStandIn(StyleSetName, Name);
		}
		return *Style;
	}

protected:
	static FName JoinName(const FName PropertyName, const ANSICHAR* Specifier);
	// The set and the entry, letter case ignored as names are.
	std::string MakeKey(const FName Name) const;

private:
	FName StyleSetName;
};
