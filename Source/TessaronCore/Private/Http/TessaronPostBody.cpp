/*
 * Turns the raw bytes of a POST body into request objects, or into an outcome that ErrorReply and
 * ErrorStatus word for the client. Parse runs its cheap checks first: the value count, then the
 * search for the end of the text, and the JSON reader last.
 */
#include "Http/TessaronPostBody.h"

#include "Containers/StringView.h"
#include "Http/TessaronJsonCost.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "TessaronJsonUtils.h"

namespace TessaronPostBody
{
	FParsed Parse(const uint8* Bytes, int32 Num)
	{
		FParsed Parsed;
		// CountValues stops at one past the limit, so 200000 values pass and 200001 is the highest
		// count seen here.
		if (TessaronJsonCost::CountValues(Bytes, Num, TessaronJsonCost::MaxRequestValues) > TessaronJsonCost::MaxRequestValues)
		{
			Parsed.Outcome = EOutcome::TooManyValues;
			return Parsed;
		}
		int32 Length = 0;
		while (Length < Num && Bytes[Length] != 0)
		{
			++Length;
		}
		// Reached when Num is 0 and also when the first byte is zero; a body of spaces goes on to
		// the reader.
		if (Length == 0)
		{
			Parsed.Outcome = EOutcome::Empty;
			return Parsed;
		}

		// Malformed UTF-8 inside a string reads as U+FFFD, as it does when the bytes are converted to text.
		TSharedPtr<FJsonValue> Root;
		// The view borrows Bytes, which must stay valid until Deserialize returns.
		const FUtf8StringView Text(reinterpret_cast<const UTF8CHAR*>(Bytes), Length);
		if (!FJsonSerializer::Deserialize(TJsonReaderFactory<UTF8CHAR>::CreateFromView(Text), Root) || !Root.IsValid())
		{
			Parsed.Outcome = EOutcome::InvalidJson;
			return Parsed;
		}
		if (Root->Type == EJson::Object)
		{
			Parsed.Requests.Add(Root->AsObject());
		}
		else if (Root->Type == EJson::Array && Root->AsArray().Num() > 0)
		{
			for (const TSharedPtr<FJsonValue>& Element : Root->AsArray())
			{
				// [1,{}] gives one request; [1] gives none and still ends as Requests, so that
				// outcome does not promise a non-empty array.
				const TSharedPtr<FJsonObject>* Object = nullptr;
				if (Element.IsValid() && Element->TryGetObject(Object) && Object && Object->IsValid())
				{
					Parsed.Requests.Add(*Object);
				}
			}
		}
		else
		{
			// A bare number, string, true, false or null lands here, and so does an empty array.
			Parsed.Outcome = EOutcome::InvalidJson;
			return Parsed;
		}
		Parsed.Outcome = EOutcome::Requests;
		return Parsed;
	}

	FString ErrorReply(EOutcome Outcome)
	{
		switch (Outcome)
		{
		case EOutcome::TooManyValues:
			return FTessaronJsonUtils::Serialize(FTessaronJsonUtils::ErrorResponse(nullptr, FTessaronJsonUtils::ErrInvalidRequest,
				FString::Printf(TEXT("Request too large: the body holds more than %lld JSON values, more than any tool call needs; send the data in smaller calls."),
					static_cast<long long>(TessaronJsonCost::MaxRequestValues))));
		case EOutcome::Empty:
			return FTessaronJsonUtils::Serialize(FTessaronJsonUtils::ErrorResponse(nullptr, FTessaronJsonUtils::ErrParseError,
				TEXT("Empty request body — send a JSON-RPC 2.0 request, e.g. {\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/list\"}.")));
		case EOutcome::InvalidJson:
		// Requests is no error; it shares this text so that the switch returns something for any
		// value.
		case EOutcome::Requests:
		default:
			return FTessaronJsonUtils::Serialize(FTessaronJsonUtils::ErrorResponse(nullptr, FTessaronJsonUtils::ErrParseError,
				TEXT("Invalid JSON — body must be a valid JSON-RPC 2.0 request object or an array of them for batch.")));
		}
	}

	EHttpServerResponseCodes ErrorStatus(EOutcome Outcome)
	{
		return Outcome == EOutcome::TooManyValues ? EHttpServerResponseCodes::RequestTooLarge : EHttpServerResponseCodes::BadRequest;
	}
}
