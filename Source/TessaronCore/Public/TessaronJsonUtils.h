#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"

// JSON-RPC 2.0 envelopes, error codes, and JSON text in and out.
class TESSARONCORE_API FTessaronJsonUtils
{
public:
	static constexpr int32 ErrParseError = -32700;
	static constexpr int32 ErrInvalidRequest = -32600;
	static constexpr int32 ErrMethodNotFound = -32601;
	static constexpr int32 ErrInvalidParams = -32602;
	static constexpr int32 ErrInternalError = -32603;
	static constexpr int32 ErrOptionalDepUnavailable = -32010;
	static constexpr int32 ErrPreconditionFailed = -32011;

	// {"jsonrpc":"2.0","id":<id or null>,"error":{"code","message"[,"data"]}}
	static TSharedPtr<FJsonObject> ErrorResponse(const TSharedPtr<FJsonValue>& Id, int32 Code, const FString& Message, const TSharedPtr<FJsonValue>& Data = nullptr);

	// {"jsonrpc":"2.0"[,"id"],"result":<result or {}>}; a null id leaves "id" out.
	static TSharedPtr<FJsonObject> SuccessResponse(const TSharedPtr<FJsonValue>& Id, const TSharedPtr<FJsonValue>& Result);
	static TSharedPtr<FJsonObject> SuccessObject(const TSharedPtr<FJsonValue>& Id, const TSharedPtr<FJsonObject>& Result);
	static TSharedPtr<FJsonObject> SuccessString(const TSharedPtr<FJsonValue>& Id, const FString& Message);

	// Null when the text is not JSON or its top level is not an object.
	static TSharedPtr<FJsonObject> Parse(const FString& Text);

	// Condensed JSON text, members in insertion order. A null object gives "{}".
	static FString Serialize(const TSharedPtr<FJsonObject>& Object);

	static TSharedRef<FJsonValue> StringArrayToJson(const TArray<FString>& Strings);
};

// Trims an action's result as its parameters ask: "_fields" / "_omit" keep or drop top-level members,
// "_row_fields" filters the rows of the one list payload, "_path_fields" projects onto dotted paths and
// "_compact_json" drops empty top-level members. What cannot be applied becomes a warning text.
// Objects shared with the original result are never changed: Result is pointed at a trimmed copy.
TESSARONCORE_API void ApplyResponseShaping(TSharedPtr<FJsonObject>& Result, const TSharedPtr<FJsonObject>& Params, TArray<FString>& Warnings);
