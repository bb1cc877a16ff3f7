// The message service: titles, the scripted answers and their records.
#include <gtest/gtest.h>

#include "platform/messages.h"

using namespace tvm::platform;

namespace {

// Plain and Exception both show the program's name, so a title alone doesn't identify the kind.
TEST(Messages, TitlesFollowTheKind) {
    const std::vector<std::pair<MsgKind, std::string>> cases = {
        {MsgKind::Warning, "Avertissement"},     {MsgKind::Error, "Erreur"},     {MsgKind::Information, "Information"},
        {MsgKind::Confirmation, "Confirmation"}, {MsgKind::Plain, "installTVM"}, {MsgKind::Exception, "installTVM"},
    };
    for (const auto& [kind, title] : cases) EXPECT_EQ(titleFor(kind), title) << static_cast<int>(kind);
}

// Queued answers are used in order, whatever the box. Once the queue is empty a default is given
// and the box is counted as unscripted, which lets a test notice boxes it didn't expect.
TEST(Messages, ScriptedServiceAnswersFromItsQueueAndRecordsEveryBox) {
    ScopedScriptedMessages boxes;
    boxes->queue(MsgResult::Yes);
    boxes->queue(MsgResult::Cancel);
    EXPECT_EQ(MessageDlg("Ces informations sont-elles correctes ?", MsgKind::Warning, MsgButtons::YesNo),
              MsgResult::Yes);
    // Any answer but Yes counts as No.
    EXPECT_EQ(MessageDlg("Quitter ?", MsgKind::Confirmation, MsgButtons::YesNo), MsgResult::No);
    EXPECT_EQ(boxes->pendingAnswers(), 0u);
    EXPECT_EQ(boxes->unscripted(), 0);

    // An empty queue never hangs: OK for an OK box, No for a question.
    EXPECT_EQ(MessageDlg("Formulaire incomplet !", MsgKind::Warning, MsgButtons::Ok), MsgResult::Ok);
    EXPECT_EQ(MessageDlg("Encore ?", MsgKind::Confirmation, MsgButtons::YesNo), MsgResult::No);
    // The literal is split because a hex escape takes as many hex digits as follow: the "e" after
    // \xE9 would become part of the escape.
    ShowMessage(
        "Installation termin\xE9"
        "e.");
    ShowException("Echec");
    // The four boxes shown since the queue ran out: the OK box, the question, the message and the
    // exception.
    EXPECT_EQ(boxes->unscripted(), 4);

    const auto& shown = boxes->shown();
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_EQ(shown[0].kind, MsgKind::Warning);
    EXPECT_EQ(shown[0].title, "Avertissement");
    EXPECT_EQ(shown[0].text, "Ces informations sont-elles correctes ?");
    EXPECT_EQ(shown[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(shown[0].answer, MsgResult::Yes);
    // The record keeps the raw Cancel, although MessageDlg returned No for it.
    EXPECT_EQ(shown[1].answer, MsgResult::Cancel);
    EXPECT_EQ(shown[2].buttons, MsgButtons::Ok);
    EXPECT_EQ(shown[2].answer, MsgResult::Ok);
    EXPECT_EQ(shown[3].answer, MsgResult::No);
    EXPECT_EQ(shown[4].kind, MsgKind::Plain);
    EXPECT_EQ(shown[4].title, "installTVM");
    EXPECT_EQ(shown[4].text,
              "Installation termin\xE9"
              "e.");
    EXPECT_EQ(shown[5].kind, MsgKind::Exception);
    EXPECT_EQ(shown[5].title, "installTVM");

    boxes->clear();
    EXPECT_TRUE(boxes->shown().empty());
    EXPECT_EQ(boxes->unscripted(), 0);
}

// An answer given with answer() belongs to a kind and an exact text and is looked up before the
// queue. For one box the order is: its own answers, the queue, the default.
TEST(Messages, AnswersByIdentityAreNotShiftedByOtherBoxes) {
    ScopedScriptedMessages boxes;
    const std::string quit = "Etes-vous s\xFBr de vouloir Quitter l'installation ?";
    boxes->answer(MsgKind::Confirmation, quit, {MsgResult::No, MsgResult::Yes});
    boxes->answer(MsgKind::Error, "Erreur de copie sur la disquette", MsgResult::Ok);
    boxes->queue(MsgResult::Yes);

    // A box nobody scripted in between takes the queue, not the answers given for the question.
    EXPECT_EQ(MessageDlg("Ins\xE9rez la disquette dans le lecteur a:", MsgKind::Warning, MsgButtons::YesNo),
              MsgResult::Yes);
    EXPECT_EQ(MessageDlg(quit, MsgKind::Confirmation, MsgButtons::YesNo), MsgResult::No);
    EXPECT_EQ(MessageDlg("Erreur de copie sur la disquette", MsgKind::Error, MsgButtons::Ok), MsgResult::Ok);
    // The list held No and Yes; the first was used and the box in between took none of it.
    EXPECT_EQ(boxes->pendingAnswers(MsgKind::Confirmation, quit), 1u);
    // Same text under another kind is another box.
    EXPECT_EQ(MessageDlg(quit, MsgKind::Warning, MsgButtons::YesNo), MsgResult::No);
    EXPECT_EQ(MessageDlg(quit, MsgKind::Confirmation, MsgButtons::YesNo), MsgResult::Yes);
    // Used up: the queue, then the default, answer again.
    boxes->queue(MsgResult::Yes);
    // Both answers of its own are spent, so this box takes the Yes just queued, and the next finds
    // nothing and gets the default No.
    EXPECT_EQ(MessageDlg(quit, MsgKind::Confirmation, MsgButtons::YesNo), MsgResult::Yes);
    EXPECT_EQ(MessageDlg(quit, MsgKind::Confirmation, MsgButtons::YesNo), MsgResult::No);

    // The question shown as a Warning and the very last one; the other boxes had an answer of
    // their own or from the queue.
    EXPECT_EQ(boxes->unscripted(), 2);
    EXPECT_EQ(boxes->pendingAnswers(), 0u);
    EXPECT_EQ(boxes->pendingAnswers(MsgKind::Confirmation, quit), 0u);
    const auto asked = boxes->shownWith(quit);
    // shownWith() selects by text alone, so the four confirmations and the Warning are counted
    // together, in the order shown.
    ASSERT_EQ(asked.size(), 5u);
    EXPECT_EQ(asked[0].answer, MsgResult::No);
    EXPECT_EQ(asked[1].kind, MsgKind::Warning);
    EXPECT_EQ(asked[2].answer, MsgResult::Yes);

    boxes->answer(MsgKind::Confirmation, quit, MsgResult::Yes);
    // Clearing also drops answers that were given for a box but not used.
    boxes->clear();
    EXPECT_EQ(boxes->pendingAnswers(MsgKind::Confirmation, quit), 0u);
}

// The hook runs before MessageDlg returns, so a box opened inside it is nested in the first, as
// when a timer fires under an open dialog.
TEST(Messages, HookRunsWhileTheBoxIsOpen) {
    ScopedScriptedMessages boxes;
    std::vector<std::string> seen;
    boxes->onShow = [&](const MessageRecord& r) {
        seen.push_back(r.text);
        // The nested box calls the hook again; the size test stops it there, or it would open
        // boxes without end.
        if (seen.size() == 1) MessageDlg("nested", MsgKind::Information, MsgButtons::Ok);  // a timer's box
    };
    MessageDlg("outer", MsgKind::Warning, MsgButtons::Ok);
    EXPECT_EQ(seen, (std::vector<std::string>{"outer", "nested"}));
    EXPECT_EQ(boxes->shown().size(), 2u);
}

TEST(Messages, ScopedServiceRestoresThePreviousOne) {
    auto before = currentMessageService();
    ASSERT_NE(before, nullptr);
    {
        ScopedScriptedMessages outer;
        {
            ScopedScriptedMessages inner;
            MessageDlg("x", MsgKind::Error, MsgButtons::Ok);
            EXPECT_EQ(inner->shown().size(), 1u);
        }
        // Leaving the inner scope puts the outer service back, and the box shown inside was
        // recorded by the inner one alone.
        EXPECT_EQ(currentMessageService().get(), &*outer);
        EXPECT_TRUE(outer->shown().empty());
    }
    EXPECT_EQ(currentMessageService(), before);
    // Removing the service leaves an answering one, never none.
    installMessageService(nullptr);
    EXPECT_EQ(MessageDlg("y", MsgKind::Confirmation, MsgButtons::YesNo), MsgResult::No);
    // The service is shared by the whole process, so the first one is put back for the tests that
    // follow.
    installMessageService(before);
}

}  // namespace
