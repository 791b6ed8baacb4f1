// Stand-in for the engine's Dom/JsonValue.h: FJsonValue and its derived value kinds.
#pragma once

#include "CoreMinimal.h"
#include "Serialization/JsonTypes.h"

class FJsonObject;

// A JSON value of any kind; only the derived classes are ever created.
class FJsonValue
{
public:
	EJson Type = EJson::None;

	virtual ~FJsonValue() = default;

	// These log an error through LogJson and return the default when the value does not convert.
	double AsNumber() const;
	FString AsString() const;
	bool AsBool() const;
	const TArray<TSharedPtr<FJsonValue>>& AsArray() const;
	const TSharedPtr<FJsonObject>& AsObject() const;

	virtual bool TryGetNumber(double& OutNumber) const { return false; }
	virtual bool TryGetNumber(float& OutNumber) const;
	virtual bool TryGetNumber(int8& OutNumber) const;
	virtual bool TryGetNumber(int16& OutNumber) const;
	virtual bool TryGetNumber(int32& OutNumber) const;
	virtual bool TryGetNumber(int64& OutNumber) const;
	virtual bool TryGetNumber(uint8& OutNumber) const;
	virtual bool TryGetNumber(uint16& OutNumber) const;
	virtual bool TryGetNumber(uint32& OutNumber) const;
	virtual bool TryGetNumber(uint64& OutNumber) const;

	virtual bool TryGetString(FString& OutString) const { return false; }
	virtual bool TryGetBool(bool& OutBool) const { return false; }

	virtual bool TryGetArray(const TArray<TSharedPtr<FJsonValue>>*& OutArray) const { return false; }
	virtual bool TryGetArray(TArray<TSharedPtr<FJsonValue>>*& OutArray) { return false; }
	virtual bool TryGetObject(const TSharedPtr<FJsonObject>*& Object) const { return false; }
	virtual bool TryGetObject(TSharedPtr<FJsonObject>*& Object) { return false; }

	bool IsNull() const { return Type == EJson::Null || Type == EJson::None; }

	void AsArgumentType(double& Value) { Value = AsNumber(); }
	void AsArgumentType(FString& Value) { Value = AsString(); }
	void AsArgumentType(bool& Value) { Value = AsBool(); }
	void AsArgumentType(TArray<TSharedPtr<FJsonValue>>& Value) { Value = AsArray(); }
	void AsArgumentType(TSharedPtr<FJsonObject>& Value) { Value = AsObject(); }

	// Deep equality: same kind and same value; strings and member names compare as FString does (ignoring case).
	static bool CompareEqual(const FJsonValue& Lhs, const FJsonValue& Rhs);

	// A deep copy: arrays and objects are copied member by member.
	static TSharedPtr<FJsonValue> Duplicate(const TSharedPtr<const FJsonValue>& Src);
	static TSharedPtr<FJsonValue> Duplicate(const TSharedPtr<FJsonValue>& Src);

protected:
	FJsonValue() = default;

	virtual FString GetType() const = 0;

	void ErrorMessage(const FString& InType) const;
};

class FJsonValueString : public FJsonValue
{
public:
	FJsonValueString(const FString& InString) : Value(InString) { Type = EJson::String; }
	FJsonValueString(FString&& InString) : Value(MoveTemp(InString)) { Type = EJson::String; }

	using FJsonValue::TryGetNumber;
	virtual bool TryGetString(FString& OutString) const override;
	virtual bool TryGetNumber(double& OutNumber) const override;
	virtual bool TryGetNumber(int32& OutNumber) const override;
	virtual bool TryGetNumber(uint32& OutNumber) const override;
	virtual bool TryGetNumber(int64& OutNumber) const override;
	virtual bool TryGetNumber(uint64& OutNumber) const override;
	virtual bool TryGetBool(bool& OutBool) const override;

	bool IsEmpty() const { return Value.IsEmpty(); }

protected:
	FString Value;

	virtual FString GetType() const override { return TEXT("String"); }
};

class FJsonValueNumber : public FJsonValue
{
public:
	FJsonValueNumber(double InNumber) : Value(InNumber) { Type = EJson::Number; }

	using FJsonValue::TryGetNumber;
	virtual bool TryGetNumber(double& OutNumber) const override;
	virtual bool TryGetBool(bool& OutBool) const override;
	virtual bool TryGetString(FString& OutString) const override;

protected:
	double Value;

	virtual FString GetType() const override { return TEXT("Number"); }
};

// A number kept as its text so that no precision is lost (the reader makes these on request).
class FJsonValueNumberString : public FJsonValue
{
public:
	FJsonValueNumberString(const FString& InString) : Value(InString) { Type = EJson::Number; }
	FJsonValueNumberString(FString&& InString) : Value(MoveTemp(InString)) { Type = EJson::Number; }

	using FJsonValue::TryGetNumber;
	virtual bool TryGetString(FString& OutString) const override;
	virtual bool TryGetNumber(double& OutNumber) const override;
	virtual bool TryGetNumber(float& OutNumber) const override;
	virtual bool TryGetNumber(int8& OutNumber) const override;
	virtual bool TryGetNumber(int16& OutNumber) const override;
	virtual bool TryGetNumber(int32& OutNumber) const override;
	virtual bool TryGetNumber(int64& OutNumber) const override;
	virtual bool TryGetNumber(uint8& OutNumber) const override;
	virtual bool TryGetNumber(uint16& OutNumber) const override;
	virtual bool TryGetNumber(uint32& OutNumber) const override;
	virtual bool TryGetNumber(uint64& OutNumber) const override;
	virtual bool TryGetBool(bool& OutBool) const override;

protected:
	FString Value;

	virtual FString GetType() const override { return TEXT("NumberString"); }
};

class FJsonValueBoolean : public FJsonValue
{
public:
	FJsonValueBoolean(bool InBool) : Value(InBool) { Type = EJson::Boolean; }

	using FJsonValue::TryGetNumber;
	virtual bool TryGetNumber(double& OutNumber) const override;
	virtual bool TryGetBool(bool& OutBool) const override;
	virtual bool TryGetString(FString& OutString) const override;

protected:
	bool Value;

	virtual FString GetType() const override { return TEXT("Boolean"); }
};

class FJsonValueArray : public FJsonValue
{
public:
	FJsonValueArray(const TArray<TSharedPtr<FJsonValue>>& InArray) : Value(InArray) { Type = EJson::Array; }
	FJsonValueArray(TArray<TSharedPtr<FJsonValue>>&& InArray) : Value(MoveTemp(InArray)) { Type = EJson::Array; }

	virtual bool TryGetArray(const TArray<TSharedPtr<FJsonValue>>*& OutArray) const override
	{
		OutArray = &Value;
		return true;
	}
	virtual bool TryGetArray(TArray<TSharedPtr<FJsonValue>>*& OutArray) override
	{
		OutArray = &Value;
		return true;
	}

protected:
	TArray<TSharedPtr<FJsonValue>> Value;

	virtual FString GetType() const override { return TEXT("Array"); }
};

class FJsonValueObject : public FJsonValue
{
public:
	FJsonValueObject(TSharedPtr<FJsonObject> InObject) : Value(MoveTemp(InObject)) { Type = EJson::Object; }

	virtual bool TryGetObject(const TSharedPtr<FJsonObject>*& OutObject) const override
	{
		OutObject = &Value;
		return true;
	}
	virtual bool TryGetObject(TSharedPtr<FJsonObject>*& OutObject) override
	{
		OutObject = &Value;
		return true;
	}

protected:
	TSharedPtr<FJsonObject> Value;

	virtual FString GetType() const override { return TEXT("Object"); }
};

class FJsonValueNull : public FJsonValue
{
public:
	FJsonValueNull() { Type = EJson::Null; }

protected:
	virtual FString GetType() const override { return TEXT("Null"); }
};
