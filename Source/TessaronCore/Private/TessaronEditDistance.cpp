#include "TessaronEditDistance.h"

namespace Tessaron
{
	namespace EditDistanceDetail
	{
		TCHAR FoldAsciiCase(TCHAR Char)
		{
			return (Char >= TEXT('A') && Char <= TEXT('Z')) ? TCHAR(Char - TEXT('A') + TEXT('a')) : Char;
		}
	}

	// Two rows of the table, not the whole of it.
	int32 CaseInsensitiveEditDistance(const FString& A, const FString& B)
	{
		using EditDistanceDetail::FoldAsciiCase;
		if (A.IsEmpty() || B.IsEmpty())
		{
			return FMath::Max(A.Len(), B.Len());
		}
		TArray<int32> Previous;
		TArray<int32> Current;
		Previous.SetNumUninitialized(B.Len() + 1);
		Current.SetNumUninitialized(B.Len() + 1);
		for (int32 J = 0; J <= B.Len(); ++J)
		{
			Previous[J] = J;
		}
		for (int32 I = 1; I <= A.Len(); ++I)
		{
			Current[0] = I;
			const TCHAR CharA = FoldAsciiCase(A[I - 1]);
			for (int32 J = 1; J <= B.Len(); ++J)
			{
				const int32 Substitution = Previous[J - 1] + (CharA == FoldAsciiCase(B[J - 1]) ? 0 : 1);
				Current[J] = FMath::Min3(Previous[J] + 1, Current[J - 1] + 1, Substitution);
			}
			Swap(Previous, Current);
		}
		return Previous[B.Len()];
	}
}
