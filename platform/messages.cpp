/*
 * Sends each message box to one shared service and brings its answer back. MessageDlg() asks the
 * installed service and narrows the result to what the buttons allow; ShowMessage() and
 * ShowException() are OK boxes made through it. The scripted service answers without a user, first
 * by kind and text, then from the queue, then with a default, and records the box before its hook
 * runs.
 */
#include "platform/messages.h"

namespace tvm::platform {

namespace {

// Until the program installs the Qt service, boxes are answered without a
// user: a tool or a test never waits on a window nobody can see.
std::shared_ptr<MessageService>& current() {
    static std::shared_ptr<MessageService> service = std::make_shared<ScriptedMessages>();
    return service;
}

}  // namespace

std::string titleFor(MsgKind kind) {
    switch (kind) {
        case MsgKind::Warning: return "Avertissement";
        case MsgKind::Error: return "Erreur";
        case MsgKind::Information: return "Information";
        case MsgKind::Confirmation: return "Confirmation";
        case MsgKind::Plain:
        case MsgKind::Exception: break;
    }
    return "installTVM";
}

// Gives no ownership: the reference dangles once another service is installed and nobody else
// holds this one.
MessageService& messages() { return *current(); }

void installMessageService(std::shared_ptr<MessageService> s) {
    // Null brings back a fresh scripted service, so the pointer is never null and messages() may
    // dereference it.
    current() = s ? std::move(s) : std::make_shared<ScriptedMessages>();
}

std::shared_ptr<MessageService> currentMessageService() { return current(); }

MsgResult MessageDlg(const std::string& text, MsgKind kind, MsgButtons buttons) {
    // Keep a reference: the box may run code that installs another service.
    std::shared_ptr<MessageService> service = current();
    MsgResult r = service->show(kind, text, buttons);
    // Whatever closed a Yes/No box other than "Oui" means No.
    if (buttons == MsgButtons::YesNo) return r == MsgResult::Yes ? MsgResult::Yes : MsgResult::No;
    // An OK box yields Ok whatever the service returned: a queued Yes comes back as Ok, though the
    // scripted record keeps Yes.
    return MsgResult::Ok;
}

void ShowMessage(const std::string& text) { MessageDlg(text, MsgKind::Plain, MsgButtons::Ok); }

void ShowException(const std::string& text) { MessageDlg(text, MsgKind::Exception, MsgButtons::Ok); }

void ScriptedMessages::answer(MsgKind kind, const std::string& text, std::vector<MsgResult> answers) {
    auto& pending = byIdentity_[{kind, text}];
    pending.insert(pending.end(), answers.begin(), answers.end());
}

size_t ScriptedMessages::pendingAnswers(MsgKind kind, const std::string& text) const {
    const auto it = byIdentity_.find({kind, text});
    return it == byIdentity_.end() ? 0 : it->second.size();
}

std::vector<MessageRecord> ScriptedMessages::shownWith(const std::string& text) const {
    std::vector<MessageRecord> out;
    for (const auto& m : shown_)
        if (m.text == text) out.push_back(m);
    return out;
}

MsgResult ScriptedMessages::show(MsgKind kind, const std::string& text, MsgButtons buttons) {
    MsgResult result;
    const auto mine = byIdentity_.find({kind, text});
    // Used-up answers leave an empty entry in the map, hence the second test; such a box then
    // takes from the queue.
    if (mine != byIdentity_.end() && !mine->second.empty()) {
        result = mine->second.front();
        mine->second.pop_front();
    } else if (!answers_.empty()) {
        result = answers_.front();
        answers_.pop_front();
    } else {
        result = buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Ok;
        ++unscripted_;
    }
    shown_.push_back({kind, titleFor(kind), text, buttons, result});
    if (onShow) {
        MessageRecord record = shown_.back();  // the hook may clear shown_
        onShow(record);
    }
    return result;
}

ScopedScriptedMessages::ScopedScriptedMessages()
    : service_(std::make_shared<ScriptedMessages>()), previous_(currentMessageService()) {
    installMessageService(service_);
}

// Nested scopes must end in reverse order: if the outer one ended first, the inner one would
// reinstall the outer's service.
ScopedScriptedMessages::~ScopedScriptedMessages() { installMessageService(previous_); }

}  // namespace tvm::platform
