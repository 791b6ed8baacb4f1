// The style sets: brushes made on first request and kept for the process, one per set and name.
#include "Styling/AppStyle.h"
#include "Styling/CoreStyle.h"

#include "Containers/StringConv.h"

const FSlateBrush* ISlateStyle::GetBrush(const FName PropertyName, const ANSICHAR* Specifier, const ISlateStyle* RequestingStyle) const
{
	static std::mutex Mutex;
	static std::map<std::string, std::unique_ptr<FSlateBrush>> Brushes;
	const FName Name = JoinName(PropertyName, Specifier);
	const std::string Key = MakeKey(Name);
	std::lock_guard<std::mutex> Lock(Mutex);
	std::unique_ptr<FSlateBrush>& Brush = Brushes[Key];
	if (!Brush)
	{
		Brush = std::make_unique<FSlateBrush>();
		Brush->SetStyleNameForStandIn(StyleSetName, Name);
	}
	return Brush.get();
}

FName ISlateStyle::JoinName(const FName PropertyName, const ANSICHAR* Specifier)
{
	if (Specifier == nullptr || *Specifier == 0)
	{
		return PropertyName;
	}
	return FName(*(PropertyName.ToString() + FString(UTF8_TO_TCHAR(Specifier))));
}

std::string ISlateStyle::MakeKey(const FName Name) const
{
	const FString Key = (StyleSetName.ToString() + TEXT("\n") + Name.ToString()).ToLower();
	return std::string(TCHAR_TO_UTF8(*Key));
}

const ISlateStyle& FAppStyle::Get()
{
	static const ISlateStyle* Style = new ISlateStyle(GetAppStyleSetName());
	return *Style;
}

const ISlateStyle& FCoreStyle::Get()
{
	static const ISlateStyle* Style = new ISlateStyle(FName(TEXT("CoreStyle")));
	return *Style;
}
