// Shared by the property writer's tests: JSON values from text, and a table runner that writes into fresh
// fixture objects and checks the route, the value text, the stored text or the error.
#pragma once

#include "ReflectionFixtureTest.h"
#include "TessaronPropertyWriter.h"
#include "TessaronTestUtils.h"

#include <initializer_list>
#include <string>

namespace PropertyWriterTest
{
	using namespace Tessaron::PropertyWriter;
	using TessaronTest::Utf8;

	// The JSON value of a JSON text (any kind, null included).
	inline TSharedPtr<FJsonValue> JsonValueOf(const char* Text)
	{
		const std::string Wrapped = std::string("{\"v\":") + Text + "}";
		const TSharedPtr<FJsonObject> Object = TessaronTest::Json(Wrapped.c_str());
		EXPECT_TRUE(Object.IsValid()) << Text;
		return Object.IsValid() ? Object->TryGetField(TEXT("v")) : nullptr;
	}

	// One write into a fixture property. Path null: the write must fail with Error and leave the property as
	// it was. Stored null: the stored text is checked elsewhere.
	struct FWriteCase
	{
		const char* Prop;
		const char* Json;
		const char* Path;
		const char* Repr;
		const char* Stored;
		const char* Error = nullptr;
	};

	class FPropertyWriterTest : public FTessaronReflectionTest
	{
	protected:
		void RunCases(std::initializer_list<FWriteCase> Cases, const FWriteOptions& Options = FWriteOptions())
		{
			for (const FWriteCase& Case : Cases)
			{
				SCOPED_TRACE(std::string(Case.Prop) + " <- " + Case.Json);
				UTessaronReflectionFixture* Object = NewFixture();
				FProperty* Property = Prop(Case.Prop);
				ASSERT_NE(Property, nullptr);
				const std::string Before = Export(Property, Object);
				const FWriteResult Result = WriteProperty(Object, Property, JsonValueOf(Case.Json), Options);
				if (Case.Path)
				{
					EXPECT_TRUE(Result.bSuccess) << Utf8(Result.Error);
					EXPECT_EQ(Utf8(Result.Path), Case.Path);
					if (Case.Repr)
					{
						EXPECT_EQ(Utf8(Result.ValueRepr), Case.Repr);
					}
					EXPECT_EQ(Utf8(Result.Error), "");
					if (Case.Stored)
					{
						EXPECT_EQ(Export(Property, Object), Case.Stored);
					}
				}
				else
				{
					EXPECT_FALSE(Result.bSuccess);
					EXPECT_EQ(Utf8(Result.Error), Case.Error);
					EXPECT_EQ(Utf8(Result.Path), "");
					EXPECT_EQ(Utf8(Result.ValueRepr), "");
					EXPECT_EQ(Export(Property, Object), Before) << "a failed write leaves the value as it was";
				}
			}
		}
	};
}

