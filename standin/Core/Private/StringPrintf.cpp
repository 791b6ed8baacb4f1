#include "Containers/UnrealString.h"

#include "Containers/StringConv.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

// FString::Printf: walks the format, and hands each numeric conversion, rebuilt as a narrow
// format with an exactly-typed argument, to the C library so the digits match C's printf.

namespace
{
	using StandIn::Private::FPrintfArg;
	using EKind = FPrintfArg::EKind;

	// Widths and precisions beyond this are a mistake, not a layout; cap them.
	constexpr int32 MaxFieldSize = 1 << 20;

	enum class ELength
	{
		Default,
		Char,       // hh
		Short,      // h
		Long,       // l, ll, z, j, t, I64, q
		LongDouble, // L
		Int32,      // I32
	};

	int32 IntegerBits(ELength Length)
	{
		switch (Length)
		{
		case ELength::Char:
			return 8;
		case ELength::Short:
			return 16;
		case ELength::Long:
		case ELength::LongDouble:
			return 64;
		default:
			return 32;
		}
	}

	// The argument's bits as C would read them for a conversion of the given width.
	bool ArgumentBits(const FPrintfArg& Arg, uint64& OutBits)
	{
		switch (Arg.Kind)
		{
		case EKind::Signed:
			OutBits = static_cast<uint64>(Arg.Signed);
			return true;
		case EKind::Unsigned:
			OutBits = Arg.Unsigned;
			return true;
		case EKind::Double:
			// Out-of-range values saturate rather than invoke undefined conversion.
			if (!(Arg.Double > -9.2e18))
			{
				OutBits = static_cast<uint64>(std::numeric_limits<int64>::min());
			}
			else if (!(Arg.Double < 9.2e18))
			{
				OutBits = static_cast<uint64>(std::numeric_limits<int64>::max());
			}
			else
			{
				OutBits = static_cast<uint64>(static_cast<int64>(Arg.Double));
			}
			return true;
		case EKind::Pointer:
			OutBits = static_cast<uint64>(reinterpret_cast<UPTRINT>(Arg.Pointer));
			return true;
		default:
			return false;
		}
	}

	bool ArgumentDouble(const FPrintfArg& Arg, double& OutValue)
	{
		switch (Arg.Kind)
		{
		case EKind::Double:
			OutValue = Arg.Double;
			return true;
		case EKind::Signed:
			OutValue = static_cast<double>(Arg.Signed);
			return true;
		case EKind::Unsigned:
			OutValue = static_cast<double>(Arg.Unsigned);
			return true;
		default:
			return false;
		}
	}

	bool ArgumentString(const FPrintfArg& Arg, std::u16string& OutText)
	{
		switch (Arg.Kind)
		{
		case EKind::TCharString:
			OutText = Arg.TCharString ? std::u16string(Arg.TCharString) : std::u16string(u"(null)");
			return true;
		case EKind::AnsiString:
			OutText = Arg.AnsiString ? *FString(Arg.AnsiString) : u"(null)";
			return true;
		case EKind::Utf8String:
			OutText = Arg.Utf8String ? *FString(Arg.Utf8String) : u"(null)";
			return true;
		case EKind::WideString:
			OutText = Arg.WideString ? *FString(Arg.WideString) : u"(null)";
			return true;
		case EKind::Pointer:
			if (Arg.Pointer == nullptr)
			{
				OutText = u"(null)";
				return true;
			}
			return false;
		default:
			return false;
		}
	}

	template <typename... ValueTypes>
	std::string FormatNarrow(const std::string& Spec, ValueTypes... Values)
	{
		std::vector<char> Buffer(64);
		for (;;)
		{
			const int Written = std::snprintf(Buffer.data(), Buffer.size(), Spec.c_str(), Values...);
			if (Written < 0)
			{
				return std::string();
			}
			if (static_cast<SIZE_T>(Written) < Buffer.size())
			{
				return std::string(Buffer.data(), static_cast<SIZE_T>(Written));
			}
			Buffer.resize(static_cast<SIZE_T>(Written) + 1);
		}
	}

	void AppendNarrow(std::u16string& Out, const std::string& Text)
	{
		for (char Char : Text)
		{
			Out += static_cast<char16_t>(static_cast<unsigned char>(Char));
		}
	}

	void AppendPadded(std::u16string& Out, const std::u16string& Text, int32 Width, bool bLeftAlign)
	{
		const int32 Pad = Width - static_cast<int32>(Text.size());
		if (Pad > 0 && !bLeftAlign)
		{
			Out.append(static_cast<SIZE_T>(Pad), u' ');
		}
		Out += Text;
		if (Pad > 0 && bLeftAlign)
		{
			Out.append(static_cast<SIZE_T>(Pad), u' ');
		}
	}
}

FString FString::PrintfImpl(const TCHAR* Fmt, const FPrintfArg* Args, int32 NumArgs)
{
	FString Result;
	if (!Fmt)
	{
		return Result;
	}
	std::u16string& Out = Result.Data;
	int32 NextArg = 0;
	const auto TakeArg = [&]() -> const FPrintfArg* { return NextArg < NumArgs ? &Args[NextArg++] : nullptr; };

	const TCHAR* Cursor = Fmt;
	while (*Cursor)
	{
		if (*Cursor != TEXT('%'))
		{
			Out += *Cursor++;
			continue;
		}
		const TCHAR* SpecStart = Cursor++;
		if (*Cursor == TEXT('%'))
		{
			Out += TEXT('%');
			++Cursor;
			continue;
		}

		std::string Flags;
		while (*Cursor == TEXT('-') || *Cursor == TEXT('+') || *Cursor == TEXT(' ') || *Cursor == TEXT('#') || *Cursor == TEXT('0'))
		{
			if (Flags.find(static_cast<char>(*Cursor)) == std::string::npos)
			{
				Flags += static_cast<char>(*Cursor);
			}
			++Cursor;
		}

		int32 Width = -1;
		if (*Cursor == TEXT('*'))
		{
			++Cursor;
			uint64 Bits = 0;
			const FPrintfArg* Arg = TakeArg();
			if (Arg && ArgumentBits(*Arg, Bits))
			{
				int64 Value = static_cast<int64>(static_cast<int32>(Bits));
				if (Value < 0)
				{
					// A negative '*' width means left alignment, as in C.
					if (Flags.find('-') == std::string::npos)
					{
						Flags += '-';
					}
					Value = -Value;
				}
				Width = static_cast<int32>(std::min<int64>(Value, MaxFieldSize));
			}
		}
		else
		{
			while (FChar::IsDigit(*Cursor))
			{
				Width = std::min((Width < 0 ? 0 : Width) * 10 + (*Cursor++ - TEXT('0')), MaxFieldSize);
			}
		}

		int32 Precision = -1;
		if (*Cursor == TEXT('.'))
		{
			++Cursor;
			Precision = 0;
			if (*Cursor == TEXT('*'))
			{
				++Cursor;
				uint64 Bits = 0;
				const FPrintfArg* Arg = TakeArg();
				if (Arg && ArgumentBits(*Arg, Bits))
				{
					const int64 Value = static_cast<int64>(static_cast<int32>(Bits));
					Precision = Value < 0 ? -1 : static_cast<int32>(std::min<int64>(Value, MaxFieldSize));
				}
			}
			else
			{
				while (FChar::IsDigit(*Cursor))
				{
					Precision = std::min(Precision * 10 + (*Cursor++ - TEXT('0')), MaxFieldSize);
				}
			}
		}

		ELength Length = ELength::Default;
		if (Cursor[0] == TEXT('h') && Cursor[1] == TEXT('h'))
		{
			Length = ELength::Char;
			Cursor += 2;
		}
		else if (Cursor[0] == TEXT('h'))
		{
			Length = ELength::Short;
			++Cursor;
		}
		else if (Cursor[0] == TEXT('l') && Cursor[1] == TEXT('l'))
		{
			Length = ELength::Long;
			Cursor += 2;
		}
		else if (Cursor[0] == TEXT('l') || Cursor[0] == TEXT('z') || Cursor[0] == TEXT('j') || Cursor[0] == TEXT('t') || Cursor[0] == TEXT('q'))
		{
			Length = ELength::Long;
			++Cursor;
		}
		else if (Cursor[0] == TEXT('L'))
		{
			Length = ELength::LongDouble;
			++Cursor;
		}
		else if (Cursor[0] == TEXT('I') && Cursor[1] == TEXT('6') && Cursor[2] == TEXT('4'))
		{
			Length = ELength::Long;
			Cursor += 3;
		}
		else if (Cursor[0] == TEXT('I') && Cursor[1] == TEXT('3') && Cursor[2] == TEXT('2'))
		{
			Length = ELength::Int32;
			Cursor += 3;
		}

		const TCHAR Conversion = *Cursor;
		if (Conversion == 0)
		{
			// A lone '%' at the end of the format is kept as written.
			Out.append(SpecStart, Cursor);
			break;
		}
		++Cursor;

		std::string Spec = "%" + Flags;
		if (Width >= 0)
		{
			Spec += std::to_string(Width);
		}
		if (Precision >= 0)
		{
			Spec += "." + std::to_string(Precision);
		}
		const bool bLeftAlign = Flags.find('-') != std::string::npos;
		bool bHandled = false;

		switch (Conversion)
		{
		case TEXT('d'):
		case TEXT('i'):
		case TEXT('u'):
		case TEXT('x'):
		case TEXT('X'):
		case TEXT('o'):
		{
			uint64 Bits = 0;
			const FPrintfArg* Arg = TakeArg();
			if (Arg && ArgumentBits(*Arg, Bits))
			{
				const int32 BitCount = IntegerBits(Length);
				if (BitCount < 64)
				{
					Bits &= (uint64(1) << BitCount) - 1;
				}
				if (Conversion == TEXT('d') || Conversion == TEXT('i'))
				{
					int64 Value = static_cast<int64>(Bits);
					if (BitCount < 64 && (Bits >> (BitCount - 1)) != 0)
					{
						Value = static_cast<int64>(Bits | ~((uint64(1) << BitCount) - 1));
					}
					AppendNarrow(Out, FormatNarrow(Spec + "lld", static_cast<long long>(Value)));
				}
				else
				{
					AppendNarrow(Out, FormatNarrow(Spec + "ll" + static_cast<char>(Conversion), static_cast<unsigned long long>(Bits)));
				}
				bHandled = true;
			}
			break;
		}
		case TEXT('f'):
		case TEXT('F'):
		case TEXT('e'):
		case TEXT('E'):
		case TEXT('g'):
		case TEXT('G'):
		case TEXT('a'):
		case TEXT('A'):
		{
			double Value = 0.0;
			const FPrintfArg* Arg = TakeArg();
			if (Arg && ArgumentDouble(*Arg, Value))
			{
				AppendNarrow(Out, FormatNarrow(Spec + static_cast<char>(Conversion), Value));
				bHandled = true;
			}
			break;
		}
		case TEXT('c'):
		case TEXT('C'):
		{
			uint64 Bits = 0;
			const FPrintfArg* Arg = TakeArg();
			if (Arg && ArgumentBits(*Arg, Bits))
			{
				const char32_t CodePoint = static_cast<char32_t>(Bits & 0x1FFFFF);
				const std::u32string One(1, CodePoint);
				AppendPadded(Out, StandIn::Private::EncodeUtf16(One), Width, bLeftAlign);
				bHandled = true;
			}
			break;
		}
		case TEXT('s'):
		case TEXT('S'):
		{
			std::u16string Text;
			const FPrintfArg* Arg = TakeArg();
			if (Arg && ArgumentString(*Arg, Text))
			{
				if (Precision >= 0 && static_cast<SIZE_T>(Precision) < Text.size())
				{
					Text.resize(static_cast<SIZE_T>(Precision));
				}
				AppendPadded(Out, Text, Width, bLeftAlign);
				bHandled = true;
			}
			break;
		}
		case TEXT('p'):
		{
			const FPrintfArg* Arg = TakeArg();
			if (Arg && (Arg->Kind == EKind::Pointer || Arg->Kind == EKind::TCharString || Arg->Kind == EKind::AnsiString ||
						   Arg->Kind == EKind::Utf8String || Arg->Kind == EKind::WideString))
			{
				std::string PointerSpec = "%";
				if (bLeftAlign)
				{
					PointerSpec += '-';
				}
				if (Width >= 0)
				{
					PointerSpec += std::to_string(Width);
				}
				AppendNarrow(Out, FormatNarrow(PointerSpec + "p", Arg->Pointer));
				bHandled = true;
			}
			break;
		}
		case TEXT('n'):
			// Writing through an argument is never wanted from a log format.
			TakeArg();
			bHandled = true;
			break;
		default:
			break;
		}

		if (!bHandled)
		{
			// Unknown conversion, missing argument or an argument of the wrong kind: keep the
			// directive as written so the mistake is visible in the output.
			Out.append(SpecStart, Cursor);
		}
	}
	return Result;
}
