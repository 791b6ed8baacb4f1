#include "Settings/TessaronConfigLayers.h"

#include "Misc/CommandLine.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/Parse.h"
#include "Misc/Paths.h"

namespace TessaronConfigLayers
{
	namespace
	{
		bool DefaultLayerSets(const FString& Section, const TCHAR* Key, const FString& Branch)
		{
			FConfigFile DefaultLayer;
			FString Value;
			return DefaultLayer.Read(FPaths::Combine(FPaths::ProjectConfigDir(), TEXT("Default") + Branch + TEXT(".ini")))
				&& DefaultLayer.GetString(*Section, Key, Value);
		}

		// "-ini:<Branch>:[<Section>]:<Key>=<Value>", several pairs of one branch joined by commas.
		bool CommandLineSets(const FString& Section, const TCHAR* Key, const FString& Branch)
		{
			const FString Prefix = TEXT("-ini:") + Branch + TEXT(":");
			const FString Pair = TEXT("[") + Section + TEXT("]:") + Key + TEXT("=");
			const TCHAR* Stream = FCommandLine::Get();
			FString Token;
			while (FParse::Token(Stream, Token, false))
			{
				if (!Token.StartsWith(Prefix, ESearchCase::IgnoreCase))
				{
					continue;
				}
				const FString Pairs = Token.Mid(Prefix.Len());
				for (int32 Start = 0; Start >= 0 && Start < Pairs.Len();)
				{
					if (FCString::Strnicmp(*Pairs + Start, *Pair, Pair.Len()) == 0)
					{
						return true;
					}
					const int32 Comma = Pairs.Find(TEXT(",["), ESearchCase::CaseSensitive, ESearchDir::FromStart, Start);
					Start = Comma == INDEX_NONE ? INDEX_NONE : Comma + 1;
				}
			}
			return false;
		}
	}

	FString DescribeLayersSetting(const FString& Section, const TCHAR* Key, const FString& Branch)
	{
		FString Merged;
		if (GConfig == nullptr || !GConfig->GetString(*Section, Key, Merged, Branch))
		{
			return FString();
		}
		TArray<FString> Layers;
		if (DefaultLayerSets(Section, Key, Branch))
		{
			Layers.Add(FString::Printf(TEXT("the project's Config/Default%s.ini"), *Branch));
		}
		if (CommandLineSets(Section, Key, Branch))
		{
			Layers.Add(FString::Printf(TEXT("the command line (-ini:%s:…)"), *Branch));
		}
		if (Layers.Num() == 0)
		{
			Layers.Add(TEXT("the project's saved config (Saved/Config)"));
		}
		return FString::Join(Layers, TEXT(" and "));
	}
}
