#include "Containers/Map.h"
#include "Containers/UnrealString.h"
#include "BraceFormat.h"

FString FString::Format(const TCHAR* InFormatString, const FStringFormatNamedArguments& InNamedArguments)
{
	return StandIn::BraceFormat::Expand(FString(InFormatString), [&InNamedArguments](const FString& Token, FString& Result) {
		const FStringFormatArg* Arg = InNamedArguments.Find(Token);
		if (Arg)
		{
			Result += Arg->ToText();
		}
		return Arg != nullptr;
	});
}

FString FString::Format(const TCHAR* InFormatString, const FStringFormatOrderedArguments& InOrderedArguments)
{
	return StandIn::BraceFormat::Expand(FString(InFormatString), [&InOrderedArguments](const FString& Token, FString& Result) {
		const int32 ArgIndex = StandIn::BraceFormat::OrderedIndex(Token);
		if (ArgIndex == INDEX_NONE || ArgIndex >= InOrderedArguments.Num())
		{
			return false;
		}
		Result += InOrderedArguments[ArgIndex].ToText();
		return true;
	});
}
