// Every message box of the program goes through one service. The Qt service
// shows real boxes; the scripted service answers from a queue and records
// every box, so that tests can assert kind, title, text and buttons.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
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
void ShowMessage(const std::string& text);   // Plain kind, OK
void ShowException(const std::string& text); // Exception kind, OK

// Answers from a queue; when the queue is empty answers OK for an OK box and
// No for a Yes/No box (so no test ever hangs) and counts the box as unscripted.
class ScriptedMessages : public MessageService {
public:
    MsgResult show(MsgKind kind, const std::string& text, MsgButtons buttons) override;
    void queue(MsgResult answer) { answers_.push_back(answer); }
    const std::vector<MessageRecord>& shown() const { return shown_; }
    void clear() { shown_.clear(); answers_.clear(); unscripted_ = 0; }
    int unscripted() const { return unscripted_; }
    size_t pendingAnswers() const { return answers_.size(); }
    // Optional hook run while a box is "open" (tests use it to let timers tick).
    std::function<void(const MessageRecord&)> onShow;

private:
    std::deque<MsgResult> answers_;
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
