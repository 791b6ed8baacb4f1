#include "Misc/MessageDialog.h"

#include "StandIn/MessageDialogs.h"

#include <mutex>

namespace
{
	struct FDialogState
	{
		std::mutex Mutex;
		TArray<EAppReturnType::Type> Answers;
		TArray<StandIn::FMessageDialogRecord> Records;
	};

	FDialogState& State()
	{
		static FDialogState* Instance = new FDialogState();
		return *Instance;
	}

	EAppReturnType::Type DefaultAnswer(EAppMsgType::Type Type)
	{
		switch (Type)
		{
		case EAppMsgType::Ok: return EAppReturnType::Ok;
		case EAppMsgType::YesNo:
		case EAppMsgType::YesNoYesAll:
		case EAppMsgType::YesNoYesAllNoAll: return EAppReturnType::No;
		default: return EAppReturnType::Cancel;
		}
	}
}

EAppReturnType::Type FMessageDialog::Open(EAppMsgType::Type MessageType, EAppReturnType::Type DefaultValue, const FText& Message, const FText& Title)
{
	FDialogState& S = State();
	std::lock_guard<std::mutex> Lock(S.Mutex);
	EAppReturnType::Type Answer = DefaultValue;
	if (S.Answers.Num() > 0)
	{
		Answer = S.Answers[0];
		S.Answers.RemoveAt(0);
	}
	S.Records.Add({MessageType, Message.ToString(), Title.ToString(), Answer});
	return Answer;
}

EAppReturnType::Type FMessageDialog::Open(EAppMsgType::Type MessageType, const FText& Message, const FText& Title)
{
	return Open(MessageType, DefaultAnswer(MessageType), Message, Title);
}

EAppReturnType::Type FMessageDialog::Open(EAppMsgType::Type MessageType, const FText& Message)
{
	return Open(MessageType, DefaultAnswer(MessageType), Message, FText());
}

EAppReturnType::Type FMessageDialog::Open(EAppMsgType::Type MessageType, const FText& Message, const FText* OptTitle)
{
	return Open(MessageType, DefaultAnswer(MessageType), Message, OptTitle ? *OptTitle : FText());
}

EAppReturnType::Type FMessageDialog::Open(EAppMsgCategory MessageCategory, EAppMsgType::Type MessageType, const FText& Message, const FText& Title)
{
	return Open(MessageType, DefaultAnswer(MessageType), Message, Title);
}

void FMessageDialog::Debugf(const FText& Message, const FText& Title)
{
	Open(EAppMsgType::Ok, EAppReturnType::Ok, Message, Title);
}

namespace StandIn
{
	void PushMessageDialogAnswer(EAppReturnType::Type Answer)
	{
		FDialogState& S = State();
		std::lock_guard<std::mutex> Lock(S.Mutex);
		S.Answers.Add(Answer);
	}

	TArray<FMessageDialogRecord> GetMessageDialogs()
	{
		FDialogState& S = State();
		std::lock_guard<std::mutex> Lock(S.Mutex);
		return S.Records;
	}

	void ResetMessageDialogs()
	{
		FDialogState& S = State();
		std::lock_guard<std::mutex> Lock(S.Mutex);
		S.Records.Reset();
		S.Answers.Reset();
	}
}
