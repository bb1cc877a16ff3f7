// Every message box of the program goes through one service. The Qt service
// shows real boxes; the scripted service answers by the box's identity or
// from a queue and records every box, so that tests can assert kind, title,
// text and buttons.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tvm::platform {

enum class MsgKind {
    Warning,       // "Avertissement"
    Error,         // "Erreur"
    Information,   // "Information"
    Confirmation,  // "Confirmation"
    Plain,         // ShowMessage: application title, no icon
    Exception,     // the standard error box for an error no handler caught
};
enum class MsgButtons { Ok, YesNo };
enum class MsgResult { Ok, Yes, No, Cancel };

// Title of a box of that kind ("Avertissement", ...; the application title
// "installTVM" for Plain and Exception).
std::string titleFor(MsgKind kind);

struct MessageRecord {
    MsgKind kind;
    std::string title;  // CP1252
    std::string text;   // CP1252
    MsgButtons buttons;
    MsgResult answer;
};

class MessageService {
public:
    virtual ~MessageService() = default;
    // text is CP1252. Modal: returns when the user answered.
    virtual MsgResult show(MsgKind kind, const std::string& text, MsgButtons buttons) = 0;
};

// The process-wide service; defaults to a scripted one answering "No"/"OK"
// until the program installs the Qt one.
MessageService& messages();
void installMessageService(std::shared_ptr<MessageService> s);
std::shared_ptr<MessageService> currentMessageService();

// Convenience: MessageDlg(text, kind, buttons) of the original toolkit.
MsgResult MessageDlg(const std::string& text, MsgKind kind, MsgButtons buttons);
void ShowMessage(const std::string& text);    // Plain kind, OK
void ShowException(const std::string& text);  // Exception kind, OK

// Answers a box with what was given for its identity (kind and exact text),
// else from the queue in order; when neither has an answer, answers OK for an
// OK box and No for a Yes/No box (so no test ever hangs) and counts the box as
// unscripted. Answers given by identity cannot be shifted by another box.
class ScriptedMessages : public MessageService {
public:
    MsgResult show(MsgKind kind, const std::string& text, MsgButtons buttons) override;
    void queue(MsgResult answer) { answers_.push_back(answer); }
    // The next boxes of this kind and text get these answers, one each, in
    // order; they take nothing from the queue. Adds to what is still pending.
    void answer(MsgKind kind, const std::string& text, std::vector<MsgResult> answers);
    void answer(MsgKind kind, const std::string& text, MsgResult result) { answer(kind, text, std::vector{result}); }
    const std::vector<MessageRecord>& shown() const { return shown_; }
    // The boxes shown with that text, in order.
    std::vector<MessageRecord> shownWith(const std::string& text) const;
    void clear() {
        shown_.clear();
        answers_.clear();
        byIdentity_.clear();
        unscripted_ = 0;
    }
    int unscripted() const { return unscripted_; }
    // Queued answers not yet used (answers by identity not counted).
    size_t pendingAnswers() const { return answers_.size(); }
    // Answers by identity not yet used, for that kind and text.
    size_t pendingAnswers(MsgKind kind, const std::string& text) const;
    // Optional hook run while a box is "open" (tests use it to let timers tick).
    std::function<void(const MessageRecord&)> onShow;

private:
    std::deque<MsgResult> answers_;
    std::map<std::pair<MsgKind, std::string>, std::deque<MsgResult>> byIdentity_;
    std::vector<MessageRecord> shown_;
    int unscripted_ = 0;
};

// Installs a scripted service for the lifetime of the object.
class ScopedScriptedMessages {
public:
    ScopedScriptedMessages();
    ~ScopedScriptedMessages();
    ScriptedMessages& operator*() { return *service_; }
    ScriptedMessages* operator->() { return service_.get(); }

private:
    std::shared_ptr<ScriptedMessages> service_;
    std::shared_ptr<MessageService> previous_;
};

}  // namespace tvm::platform
