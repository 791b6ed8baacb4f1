#include "StandIn/StringInterop.h"

#include "Containers/StringConv.h"
#include "Internationalization/Text.h"
#include "UObject/NameTypes.h"

#include <ostream>

std::string StandIn::ToUtf8(const FString& Str)
{
	return StandIn::Private::Utf16ToUtf8(*Str, static_cast<SIZE_T>(Str.Len()));
}

FString StandIn::FromUtf8(std::string_view Utf8)
{
	const std::u16string Wide = StandIn::Private::Utf8ToUtf16(Utf8.data(), Utf8.size());
	return FString::ConstructFromPtrSize(Wide.data(), static_cast<int32>(Wide.size()));
}

void PrintTo(const FString& Str, std::ostream* Os)
{
	*Os << '"' << StandIn::ToUtf8(Str) << '"';
}

void PrintTo(const FName& Name, std::ostream* Os)
{
	*Os << "FName(\"" << StandIn::ToUtf8(Name.ToString()) << "\")";
}

void PrintTo(const FText& Text, std::ostream* Os)
{
	*Os << "FText(\"" << StandIn::ToUtf8(Text.ToString()) << "\")";
}
